// hashed_range_matches over memory the test owns: the refusals, exact lowercase comparison, and
// ranges that cannot be read.
#include "game/build_identification.hpp"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/identification/test_image.hpp"

namespace {

using identificationtest::TestImage;

// The fixture's image commits 0x8000 bytes inside a 0x10000 reservation, so an RVA from 0x8000 to
// 0xFFFF, such as 0x9000 in ReservedNotCommitted, is reserved but not committed.
constexpr size_t kCommitted = 0x8000;
constexpr size_t kReserved = 0x10000;

// How a case changes the correct digest before the comparison; Missing passes no digest at all.
enum class DigestForm { Exact, Shortened, Lengthened, Uppercase, LastDigitChanged, Missing };

enum class BaseForm { Image, WrapsToImage };

struct RangeCase {
    const char* name;
    uint32_t rva;
    uint32_t size;
    DigestForm form;
    BaseForm base;
    bool matches;
};

// Lets googletest print a failing case by its name.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

// Shortened keeps 63 characters and Lengthened adds one, so both differ only in length.
// LastDigitChanged turns a final '0' into '1' and any other final character into '0'. Missing
// returns an empty string, which the test replaces with a null pointer.
std::string digest_text(const std::string& exact, DigestForm form) {
    switch (form) {
        case DigestForm::Exact:
            return exact;
        case DigestForm::Shortened:
            return exact.substr(0, 63);
        case DigestForm::Lengthened:
            return exact + "0";
        case DigestForm::Uppercase: {
            std::string upper = exact;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
            return upper;
        }
        case DigestForm::LastDigitChanged: {
            std::string changed = exact;
            changed.back() = changed.back() == '0' ? '1' : '0';
            return changed;
        }
        case DigestForm::Missing:
            break;
    }
    return {};
}

class HashedRangeMatches : public testing::TestWithParam<RangeCase> {
protected:
    // Runs once for the whole suite, so all cases share one image and one SHA-256 provider. Each
    // case asserts both before use, and the teardown closes them in reverse order.
    static void SetUpTestSuite() {
        image_ = new TestImage(kCommitted, kReserved);
        BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    }
    static void TearDownTestSuite() {
        BCryptCloseAlgorithmProvider(algorithm_, 0);
        delete image_;
    }
    static TestImage* image_;
    static BCRYPT_ALG_HANDLE algorithm_;
};

TestImage* HashedRangeMatches::image_ = nullptr;
BCRYPT_ALG_HANDLE HashedRangeMatches::algorithm_ = nullptr;

TEST_P(HashedRangeMatches, AnswersAsExpected) {
    const RangeCase& c = GetParam();
    ASSERT_TRUE(image_->ok());
    ASSERT_NE(algorithm_, nullptr);

    // The digest is always that of the bytes the range names (zeros where unreadable), so a false
    // answer comes from the refusal under test, not from a wrong digest.
    const std::string exact = image_->digest_of(c.rva, c.size);
    ASSERT_EQ(exact.size(), 64u);
    const std::string text = digest_text(exact, c.form);
    // An all-digit digest stays the same under toupper and would match, so the case stops here
    // with that reason instead of a puzzling mismatch.
    if (c.form == DigestForm::Uppercase) {
        ASSERT_NE(text, exact) << "the digest has no letter to change";
    }

    uintptr_t imageBase = image_->base();
    uint32_t rva = c.rva;
    if (c.base == BaseForm::WrapsToImage) {
        // An rva above the image's address: base + rva passes the top of the address space and
        // would land on the image again.
        const uint64_t target = image_->base() + c.rva;
        ASSERT_LT(target, 0xFFFF0000ull) << "the image is too high to reach by wrapping";
        // Example on a 64-bit build: base 0x10000000 and RVA 0x100 give target 0x10000100.
        // imageBase becomes 0x10000100 - 0xFFFF0000, which wraps to 0xFFFFFFFF10010100, and adding
        // 0xFFFF0000 wraps back to 0x10000100. The check above keeps target below 0xFFFF0000 so
        // the subtraction really wraps.
        rva = 0xFFFF0000u;
        imageBase = static_cast<uintptr_t>(target - rva);  // wraps below zero on purpose
    }
    // Missing hands the function a null digest, not the empty string that digest_text returns.
    const HashedRange range{rva, c.size, c.form == DigestForm::Missing ? nullptr : text.c_str()};
    EXPECT_EQ(hashed_range_matches(imageBase, range, algorithm_), c.matches);
}

// 0x7FFF is the last committed byte. 16384 is the largest size expected to match, while 16385 and
// 0 are refused. RVA 0 is refused. 0x7C00+0x600 ends at 0x8200 and 0x7F00+0x200 ends at 0x8100:
// both start inside the committed 0x8000 bytes and end past them.
INSTANTIATE_TEST_SUITE_P(
    Cases, HashedRangeMatches,
    testing::Values(
        RangeCase{"RightDigest", 0x100, 1000, DigestForm::Exact, BaseForm::Image, true},
        RangeCase{"OneByte", 0x7FFF, 1, DigestForm::Exact, BaseForm::Image, true},
        RangeCase{"PiecesOfUnevenLength", 0x123, 1300, DigestForm::Exact, BaseForm::Image, true},
        RangeCase{"LargestSize", 0x200, 16384, DigestForm::Exact, BaseForm::Image, true},
        RangeCase{"SizeAboveLimit", 0x200, 16385, DigestForm::Exact, BaseForm::Image, false},
        RangeCase{"SizeZero", 0x200, 0, DigestForm::Exact, BaseForm::Image, false},
        RangeCase{"RvaZero", 0, 64, DigestForm::Exact, BaseForm::Image, false},
        RangeCase{"Digest63Characters", 0x100, 1000, DigestForm::Shortened, BaseForm::Image, false},
        RangeCase{"Digest65Characters", 0x100, 1000, DigestForm::Lengthened, BaseForm::Image, false},
        RangeCase{"DigestInCapitals", 0x100, 1000, DigestForm::Uppercase, BaseForm::Image, false},
        RangeCase{"DigestLastDigitDiffers", 0x100, 1000, DigestForm::LastDigitChanged, BaseForm::Image, false},
        RangeCase{"NoDigest", 0x100, 1000, DigestForm::Missing, BaseForm::Image, false},
        RangeCase{"ReservedNotCommitted", 0x9000, 100, DigestForm::Exact, BaseForm::Image, false},
        RangeCase{"LaterPieceUnreadable", 0x7C00, 0x600, DigestForm::Exact, BaseForm::Image, false},
        RangeCase{"PieceStraddlesEndOfCommit", 0x7F00, 0x200, DigestForm::Exact, BaseForm::Image, false},
        RangeCase{"AddressWrapsOntoReadableMemory", 0x100, 64, DigestForm::Exact, BaseForm::WrapsToImage, false}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// The count rises only when a range is read and hashed. The good digest counts, but the empty
// digest and the range at 0x2100, past the 0x2000 committed bytes, are refused without counting,
// so the difference is 1.
TEST(HashedRangeMatchesCount, CountsOnlyRangesReadAndHashed) {
    TestImage image(0x2000, 0x3000);
    ASSERT_TRUE(image.ok());
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // BCrypt calls return an NTSTATUS, which is non-negative on success.
    ASSERT_GE(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
    const std::string good = image.digest_of(0x10, 32);
    const std::string unreadable = image.digest_of(0x2100, 32);

    const uint64_t before = hashed_range_count();
    EXPECT_TRUE(hashed_range_matches(image.base(), HashedRange{0x10, 32, good.c_str()}, algorithm));
    EXPECT_FALSE(hashed_range_matches(image.base(), HashedRange{0x10, 32, ""}, algorithm));
    EXPECT_FALSE(hashed_range_matches(image.base(), HashedRange{0x2100, 32, unreadable.c_str()}, algorithm));
    EXPECT_EQ(hashed_range_count() - before, 1u);
    BCryptCloseAlgorithmProvider(algorithm, 0);
}

}  // namespace
