// What an archive tells beside its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libtrend/archive.h"
#include "tests/support/small_archive.h"

namespace toolkit::trend {
namespace {

constexpr const char* NOT_VALID = "the catalogue of the archive has an entry that is not valid";

using ArchiveReading = SmallArchive;

TEST_F(ArchiveReading, StartsWithARefusalOfABadAddress) {
  for (const std::string url : {"postgresql:///t?schema=A", "postgresql://me:secret@host/t"}) {
    std::string error;
    EXPECT_EQ(create_archive(url, {}, error), -1);
    EXPECT_NE(error, "");
    CLog log;
    EXPECT_EQ(log.open(url, {}), -1);
    EXPECT_EQ(log.error(), error);
    CRecorder recorder;
    EXPECT_EQ(recorder.open(url), -1);
    EXPECT_EQ(recorder.error(), error);
  }
}

TEST_F(ArchiveReading, TakesASchemaThatIsAWordOfSql) {
  const std::string url = server().url("order");
  std::string error;
  ASSERT_EQ(create_archive(url, {}, error), 0) << error;
  EXPECT_EQ(log_.open(url, {}), 0) << log_.error();
  EXPECT_EQ(recorder_.open(url), 0) << recorder_.error();
}

TEST_F(ArchiveReading, NeedsTheRowAboutTheArchive) {
  change("DELETE FROM archive");
  std::string uuid;
  EXPECT_EQ(log_.get_uuid(uuid), -1);
  EXPECT_EQ(log_.error(), NOT_VALID);
  EXPECT_EQ(log_.open(url_, {}), -1);
  EXPECT_EQ(log_.error(), "the archive has version 0, but version 1 is needed");
}

TEST_F(ArchiveReading, TellsBetweenWhichTimesThereAreChanges) {
  const std::vector<double> slots = {1};
  const std::vector<std::vector<std::int64_t>> transactions = {
      {900}, {600, 700}, {500, 650}, {620}, {300}};
  for (const std::vector<std::int64_t>& times : transactions) {
    ASSERT_EQ(recorder_.begin(), 0);
    for (const std::int64_t time : times) {
      ASSERT_EQ(recorder_.append(series_, time, 1, slots), 0) << recorder_.error();
    }
    ASSERT_EQ(recorder_.commit(), 0) << recorder_.error();
  }
  CSeriesChanges changes;
  ASSERT_EQ(log_.get_changes(device_, 1, 1, changes), 0) << log_.error();
  EXPECT_EQ(changes.number, 5U);
  ASSERT_EQ(changes.ranges.size(), 2U) << "those that overlap are one";
  EXPECT_EQ(changes.ranges[0].first, 300);
  EXPECT_EQ(changes.ranges[0].last, 300);
  EXPECT_EQ(changes.ranges[1].first, 500);
  EXPECT_EQ(changes.ranges[1].last, 700);
}

TEST_F(ArchiveReading, StopsACheckWhenItIsAskedTo) {
  add_rows(1, 3000);
  std::vector<CDamage> damage;
  std::vector<std::uint64_t> reports;
  const ReportProgress stop = [&](std::uint64_t rows, std::uint64_t) {
    reports.push_back(rows);
    return reports.size() < 2;
  };
  EXPECT_EQ(log_.check(damage, stop), -1);
  EXPECT_EQ(log_.error(), "it was stopped");
  EXPECT_EQ(reports, (std::vector<std::uint64_t>{1024, 2048}));
  EXPECT_EQ(log_.check(damage), 0) << log_.error();
  EXPECT_TRUE(damage.empty());
}

}  // namespace
}  // namespace toolkit::trend
