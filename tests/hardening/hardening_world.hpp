#pragma once
// Everything the hardening tests throw at the module, on top of the preview world: merchant
// windows, shop previews in each broken state the game can leave one in, pages of every
// protection, freed and reserved memory, and, on request, the four detours installed for real on
// the game functions the hardening tests play.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_build.hpp"
#include "tests/previews/preview_world.hpp"

namespace testsupport {

// What an address handed to the module points at.
enum class AddressKind : uint8_t {
    Null,
    Small,         // below 0x10000
    Unaligned,     // a live object's address plus 1..7
    Wild,          // anywhere, mapped or not, in user space or beyond it
    Freed,         // released pages, a freed object
    Reserved,      // reserved or decommitted pages
    GuardPage,
    NoAccess,
    ReadOnly,      // live objects of the right class on read-only or execute-read pages
    WrongClass,    // live objects of another class, class default objects
    NotAnObject,   // readable memory that is no object: items, rows, code, the image header
    StalePreview,  // registered previews the module must not change: destroyed, saved, broken item
    Preview,       // live, unsaved previews
    Window,
    Character,
};
constexpr size_t kAddressKindCount = 15;

// A piece of world memory the module must leave alone except where a rule allows a change:
// a preview's shown price and an item's grade, each only as its registry entry accounts for it.
enum class BlockRole : uint8_t { Other, Preview, Item };

struct WorldBlock {
    uint64_t address;
    size_t size;
    DWORD protect;  // as the world set it; taking an image puts it back, guard bit included
    BlockRole role;
};

// The address kinds whose memory the game itself reads at an item pointer (offset 96).
bool game_can_read_item(AddressKind kind);

class HardeningWorld : public PreviewWorld {
public:
    static constexpr size_t kPreviewSize = 0x200;
    static constexpr size_t kWindowSize = 0x600;
    static constexpr size_t kPage = 0x1000;
    static constexpr uintptr_t kModeOffset = 1216;

    HardeningWorld();
    ~HardeningWorld();

    // Activates the module from Lua so that it installs its four detours on the hardening game's
    // functions, which price items from their own table. True when activation replied true. The
    // process needs -nobattleye on its command line.
    bool install_detours();

    // An address of that kind; `random` picks among the candidates.
    uint64_t address_of(AddressKind kind, uint64_t random) const;

    // A live, unsaved preview showing a new item; listed under AddressKind::Preview.
    uint64_t add_preview(const wchar_t* templateName, uint8_t grade, int32_t price);

    std::array<std::vector<uint64_t>, kAddressKindCount> addresses;
    std::vector<uint64_t> previews;  // every registered preview, changeable or not
    std::vector<uint64_t> items;     // their items, where committed
    std::vector<uint64_t> windows;
    std::vector<WorldBlock> blocks;
    std::vector<std::string> templateNames;  // loaded in the game's name table
    std::vector<NameKey> templateKeys;
    uint64_t otherCharacter = 0;
    // One NameKey per template, in that order, on a page of its own: the template ids the game's
    // purchase entry receives.
    const uint64_t* templateIds = nullptr;
    GameBuild build{};

private:
    void* new_pages(size_t bytes, DWORD protect = PAGE_READWRITE);
    void track(uint64_t address, size_t size, BlockRole role = BlockRole::Other);
    void set_protection(uint64_t address, size_t size, DWORD protection);
    uint64_t new_tracked_item(NameKey templateName, uint8_t grade);
    // A registered ShopItemGuiData showing the item, listed in `previews` but in no address kind.
    uint64_t spawn_preview(uint64_t item, int32_t price);
    void add_broken_previews();
    void add_protected_pages();
    void add_windows();

    std::vector<void*> m_pages;
};

}  // namespace testsupport
