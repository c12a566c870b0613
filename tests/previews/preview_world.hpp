#pragma once
// Shop previews, items and the vendor table on top of the session world, with the module's state
// set up as activation and configuration would leave it.
#include <map>
#include <vector>

#include "hooks/quote_value.hpp"
#include "module/bridge_state.hpp"
#include "previews/shop_preview.hpp"
#include "tests/support/game_world.hpp"

namespace testsupport {

class PreviewWorld : public GameWorld {
public:
    static constexpr size_t kItemSize = 512;

    PreviewWorld();
    ~PreviewWorld();

    // A live ShopItemGuiData showing a new unsaved item of that template and grade at that price.
    uint64_t new_preview(const wchar_t* templateName, uint8_t grade, int32_t price);
    uint64_t new_item(NameKey templateName, uint8_t grade);
    // An item that is itself a live engine object (pooled like every spawned object), and a
    // preview that shows a new one.
    uint64_t new_object_item(NameKey templateName, uint8_t grade);
    uint64_t new_preview_of_object_item(const wchar_t* templateName, uint8_t grade, int32_t price);
    uint64_t item_of(uint64_t preview) const { return field<uint64_t>(preview, kPreviewItemOffset); }
    template <class T>
    static T& field(uint64_t object, uintptr_t offset) {
        return *reinterpret_cast<T*>(object + offset);
    }
    static NameKey name_key(const wchar_t* text);

    standin::UClass* guiDataClass = nullptr;
    standin::UClass* itemClass = nullptr;
    standin::UObject* vendorTable = nullptr;
    std::map<NameKey, uint64_t> rowsByName;
    int rowLookups = 0;
    // The game's unit ask for the next quote.
    QuoteValue nextUnitQuote{};
    NameKey solaris = 0;

private:
    std::vector<void*> m_buffers;
};

// The instance the game's functions below answer from.
extern PreviewWorld* g_previewWorld;

}  // namespace testsupport
