// Game names to identifier text and back, against the engine's name table rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/name_identity.hpp"
#include "tests/config/config_fixture.hpp"

namespace {

using configtest::add_game_name;

// A NameKey keeps the name's table index in its low 32 bits; the cast to uint32_t truncates to
// exactly those bits.
uint32_t index_of(NameKey key) { return static_cast<uint32_t>(key); }
// The number sits in the high 32 bits, so shifting right by 32 leaves only it.
uint32_t number_of(NameKey key) { return static_cast<uint32_t>(key >> 32); }

TEST(NameToIdentifier, WritesTheGameSpellingWithItsNumber) {
    const NameKey rifle = add_game_name("PlasmaRifle");
    const NameKey ammo = add_game_name("Ammo_3");
    // The number is stored one above the printed suffix: "Ammo_3" keeps number 4, and
    // name_to_identifier has to turn that 4 back into the text "_3".
    ASSERT_EQ(number_of(ammo), 4u);
    char buffer[kIdentifierBufferSize];
    // Index and number go in separately; with a buffer of kIdentifierBufferSize bytes every
    // accepted identifier fits, so these calls can only fail on the name itself.
    ASSERT_TRUE(name_to_identifier(index_of(rifle), number_of(rifle), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "PlasmaRifle");
    ASSERT_TRUE(name_to_identifier(index_of(ammo), number_of(ammo), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Ammo_3");
}

TEST(NameToIdentifier, RefusesTheEmptyNameAndTextOutsideTheIdentifierSet) {
    // This name is made directly with FNAME_Add rather than through add_game_name, and its index
    // is read with comparison_index_of; its accented letter lies outside ASCII.
    const RC::Unreal::FName accented(L"Caf\u00e9", RC::Unreal::FNAME_Add);
    const NameKey hyphen = add_game_name("Semi-Auto");
    const NameKey spaced = add_game_name("Two Words");
    char buffer[kIdentifierBufferSize];
    EXPECT_FALSE(name_to_identifier(0, 0, buffer, sizeof buffer));           // "None"
    EXPECT_FALSE(name_to_identifier(0x7FFFFFF0, 0, buffer, sizeof buffer));  // no such entry: "None"
    // The entry exists, yet the call fails, because the text holds a character outside letters,
    // digits and underscore.
    EXPECT_FALSE(name_to_identifier(comparison_index_of(accented), 0, buffer, sizeof buffer));
    // Number 0 asks for the bare name; the hyphen and, on the next line, the space are still
    // refused.
    EXPECT_FALSE(name_to_identifier(index_of(hyphen), 0, buffer, sizeof buffer));
    EXPECT_FALSE(name_to_identifier(index_of(spaced), 0, buffer, sizeof buffer));
}

TEST(NameToIdentifier, TheTextMustLeaveRoomForItsTerminator) {
    // 128 characters is the longest identifier text, so with its terminator it needs 129 bytes.
    const std::string longest(128, 'L');
    const NameKey key = add_game_name(longest);
    // Eight spare bytes pre-filled with '#' let the test see whether anything is written past the
    // size it passes.
    char buffer[kIdentifierBufferSize + 8];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_TRUE(name_to_identifier(index_of(key), 0, buffer, kIdentifierBufferSize));
    EXPECT_EQ(std::string(buffer), longest);
    // The byte just past the stated size is still '#', so a success writes only inside the size it
    // was given.
    EXPECT_EQ(buffer[kIdentifierBufferSize], '#');

    // 128 bytes leave no room for the terminator of a 128-character name, so the call fails; "Ab"
    // in 2 bytes fails the same way and fits in 3.
    EXPECT_FALSE(name_to_identifier(index_of(key), 0, buffer, 128));
    const NameKey shortName = add_game_name("Ab");
    EXPECT_FALSE(name_to_identifier(index_of(shortName), 0, buffer, 2));
    std::memset(buffer, '#', sizeof buffer);
    // A size of zero fails without writing, checked through buffer[0] still holding '#'.
    EXPECT_FALSE(name_to_identifier(index_of(shortName), 0, buffer, 0));
    EXPECT_EQ(buffer[0], '#');
    EXPECT_TRUE(name_to_identifier(index_of(shortName), 0, buffer, 3));
    EXPECT_STREQ(buffer, "Ab");
}

TEST(ResolveItemName, AnySpellingThatDiffersOnlyInLetterCaseGivesTheSameKey) {
    const NameKey key = add_game_name("MedKit");
    // Every spelling must land on the key registered for "MedKit", so resolution compares letters
    // without regard to case.
    for (const char* spelling : {"MedKit", "medkit", "MEDKIT", "mEdKiT"}) {
        const auto resolved = resolve_item_name(spelling);
        ASSERT_TRUE(resolved.has_value()) << spelling;
        EXPECT_EQ(*resolved, key) << spelling;
    }
}

TEST(ResolveItemName, NumberedNamesResolveOnlyAsTheGamePrintsThem) {
    const NameKey ammo = add_game_name("Shells_12");
    // "Shells_12" stores number 13; "Shells" alone resolves to the same index with number 0, which
    // is a different key.
    ASSERT_EQ(number_of(ammo), 13u);
    EXPECT_EQ(resolve_item_name("Shells_12"), ammo);
    EXPECT_EQ(resolve_item_name("SHELLS_12"), ammo);
    const auto base = resolve_item_name("Shells");
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(*base, make_name_key(index_of(ammo), 0));
    EXPECT_NE(*base, ammo);
    // "012" is not how the game prints number 12, so this spelling resolves to nothing.
    EXPECT_FALSE(resolve_item_name("Shells_012").has_value());
}

TEST(ResolveItemName, UnknownNamesAndTheEmptyNameAreNotLoadedAndAddNothing) {
    add_game_name("KnownThing");
    // Counted after "KnownThing" is registered, so the check below shows that failed lookups add
    // no table entries.
    const size_t entries = standin::name_entry_count();
    // "None" in either case is the empty name and is refused; "KnownThin" and "KnownThings" show
    // that a prefix or an extended text does not match.
    for (const char* identifier : {"NeverLoadedThing", "None", "none", "KnownThin", "KnownThings"}) {
        EXPECT_FALSE(resolve_item_name(identifier).has_value()) << identifier;
    }
    EXPECT_EQ(standin::name_entry_count(), entries);
}

TEST(ResolveItemName, UpTo128CharactersResolve) {
    const std::string longest(128, 'R');
    const NameKey key = add_game_name(longest);
    EXPECT_EQ(resolve_item_name(longest), key);
    const size_t entries = standin::name_entry_count();
    // One character over 128, and the empty text, both fail without adding entries.
    EXPECT_FALSE(resolve_item_name(longest + "R").has_value());
    EXPECT_FALSE(resolve_item_name("").has_value());
    EXPECT_EQ(standin::name_entry_count(), entries);
}

}  // namespace
