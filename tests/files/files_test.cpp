// The files of the judge's side: the SHA-256 every stamp is, against the
// standard's own test vectors, and the date of what is made of files.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "files.h"

namespace {

// FIPS 180-2's examples, and a message of more than one block in every
// length around the padding's edge (55, 56 and 64 bytes).
TEST(Sha256, TheStandardsTestVectors) {
    const struct {
        std::string message;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string("\0\xff", 2),
         "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(files::sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

// SOURCE_DATE_EPOCH is whole seconds since 1970 or nothing: anything else
// is refused, never read as a part of itself.
TEST(OutputDate, SourceDateEpochIsWholeSecondsOrRefused) {
    const char *was = std::getenv("SOURCE_DATE_EPOCH");
    const std::optional<std::string> kept = was ? std::optional<std::string>(was) : std::nullopt;
    const struct {
        const char *value; // nullptr: unset
        bool good;
        std::optional<std::int64_t> date;
    } cases[] = {
        {nullptr, true, std::nullopt},
        {"", true, std::nullopt},
        {"0", true, 0},
        {"1780000000", true, 1780000000},
        {"-1", false, std::nullopt},
        {"+5", false, std::nullopt},
        {" 5", false, std::nullopt},
        {"12x", false, std::nullopt},
        {"1.5", false, std::nullopt},
        {"99999999999999999999", false, std::nullopt},
    };
    for (const auto &c : cases) {
        if (c.value)
            ::setenv("SOURCE_DATE_EPOCH", c.value, 1);
        else
            ::unsetenv("SOURCE_DATE_EPOCH");
        std::optional<std::int64_t> date = 7;
        std::string why;
        EXPECT_EQ(files::sourceDateEpoch(&date, &why), c.good) << (c.value ? c.value : "unset");
        if (c.good)
            EXPECT_EQ(date, c.date) << c.value;
        else
            EXPECT_EQ(why, std::string("SOURCE_DATE_EPOCH=") + c.value +
                               ": not a number of seconds since 1970");
    }
    if (kept)
        ::setenv("SOURCE_DATE_EPOCH", kept->c_str(), 1);
    else
        ::unsetenv("SOURCE_DATE_EPOCH");
}

// Written in UTC whatever the machine's zone, and read back to the second;
// a date in another form is no date.
TEST(Dates, AreWrittenInUtcAndReadBack) {
    struct Case {
        std::int64_t seconds;
        const char *date;
    };
    for (const Case &c : {Case{0, "1970-01-01T00:00:00Z"}, Case{1767225600, "2026-01-01T00:00:00Z"},
                          Case{1767225599, "2025-12-31T23:59:59Z"}}) {
        EXPECT_EQ(files::isoDate(c.seconds), c.date) << c.seconds;
        std::int64_t read = -1;
        EXPECT_TRUE(files::parseIsoDate(c.date, &read)) << c.date;
        EXPECT_EQ(read, c.seconds) << c.date;
    }
    for (const char *wrong : {"", "2026-01-01", "2026-01-01T00:00:00", "2026-01-01T00:00:00Z+"}) {
        std::int64_t read = -1;
        EXPECT_FALSE(files::parseIsoDate(wrong, &read)) << wrong;
    }
}

} // namespace
