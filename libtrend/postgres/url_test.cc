#include "libtrend/postgres/url.h"

#include <gtest/gtest.h>

namespace toolkit::trend {
namespace {

std::string error_of(const std::string& url) {
  ArchiveAddress address;
  std::string error;
  EXPECT_FALSE(parse_archive_url(url, address, error)) << url;
  return error;
}

TEST(ArchiveUrl, IsTakenAsItIsWithoutASchema) {
  ArchiveAddress address;
  std::string error;
  ASSERT_TRUE(parse_archive_url("postgresql://a@h1,h2:5433/trends", address, error)) << error;
  EXPECT_EQ(address.url, "postgresql://a@h1,h2:5433/trends");
  EXPECT_EQ(address.schema, "trend");
}

TEST(ArchiveUrl, NamesASchemaAmongOtherParameters) {
  ArchiveAddress address;
  std::string error;
  ASSERT_TRUE(parse_archive_url("postgres:///t?host=/run&schema=site_7&sslmode=verify-full",
                                address, error))
      << error;
  EXPECT_EQ(address.url, "postgres:///t?host=/run&sslmode=verify-full");
  EXPECT_EQ(address.schema, "site_7");
  ASSERT_TRUE(parse_archive_url("postgres:///t?schema=b", address, error)) << error;
  EXPECT_EQ(address.url, "postgres:///t");
  EXPECT_EQ(address.schema, "b");
}

TEST(ArchiveUrl, RefusesNamesThatSqlWouldReadOtherwise) {
  for (const std::string name : {"", "A", "7", "a b", "a;drop", "a%20", "\"a\"", "ä", "{"}) {
    EXPECT_NE(error_of("postgresql:///t?schema=" + name).find("small letters"), std::string::npos);
  }
  EXPECT_NE(error_of("postgresql:///t?schema=" + std::string(64, 'a')), "");
}

TEST(ArchiveUrl, RefusesAPasswordAndDoesNotRepeatIt) {
  for (const char* url :
       {"postgresql://me:secret@host/t", "postgresql://host/t?password=secret",
        "postgresql://host/t?sslpassword=secret", "postgresql://me:secret@host/t?schema=a"}) {
    EXPECT_EQ(error_of(url),
              "a password in an address is visible to others; put it into ~/.pgpass");
  }
  EXPECT_EQ(error_of("postgresql://me:secret@[host/t").find("secret"), std::string::npos);
  EXPECT_EQ(error_of("postgresql://host/t?secret"), "this is not an address that libpq can read");
}

}  // namespace
}  // namespace toolkit::trend
