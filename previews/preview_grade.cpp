// Showing a chosen grade in a shop preview, and putting every preview back.
#include "game/guarded_memory.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "module/status_messages.hpp"
#include "previews/grade_item_identity.hpp"
#include "previews/on_game_thread.hpp"
#include "previews/preview_registry.hpp"
#include "previews/preview_restore.hpp"
#include "previews/shop_preview.hpp"

// The Lua arguments are a preview address and a grade; the grade is written into the preview's
// item, and the item is registered so restore_shop_previews can put the earlier grade back.
int lua_set_preview_grade(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, "The shop preview grade could not be selected.", [&] {
        if (!on_game_thread()) return reply_refusal(lua, RefusalValue::False, kPreviewGradeNeedsGameThread);
        if (!bridgeState.purchaseHooksReady) return reply_refusal(lua, RefusalValue::False, lastMessage);
        constexpr std::array types{ArgumentType::Integer, ArgumentType::Integer};
        if (!arguments_match(lua, {ArgumentType::Integer, ArgumentType::Integer})) {
            return reply_refusal(lua, RefusalValue::False, "Pass a shop preview and grade.");
        }
        const auto arguments = read_arguments(lua, types);
        const int64_t preview = arguments[0].integer;
        const auto grade = static_cast<uint64_t>(arguments[1].integer);
        // Grades above kHighestGrade and preview values below 0x10000, negative ones included, are
        // refused before any memory is read.
        if (grade > kHighestGrade || preview < 0x10000) {
            return reply_refusal(lua, RefusalValue::False, "Invalid preview grade.");
        }
        ShopPreviewSnapshot snapshot{};
        if (!read_shop_preview(static_cast<uint64_t>(preview), snapshot)) {
            return reply_refusal(lua, RefusalValue::False, "Only an unsaved, unowned shop preview can change grade.");
        }
        // Entries are keyed by item and template, not by preview, so several previews of one item
        // share one entry and one saved grade.
        GradePreviewEntry* entry = find_grade_preview(snapshot.item, snapshot.templateName);
        if (!entry) {
            if (bridgeState.gradePreviews.size() >= kPreviewRegistryLimit) {
                return reply_refusal(lua, RefusalValue::False, "Too many shop previews are open.");
            }
            bridgeState.gradePreviews.push_back(
                {snapshot.guiData, snapshot.item, snapshot.templateName, snapshot.grade, snapshot.grade});
            entry = &bridgeState.gradePreviews.back();
            remember_item_identity(*entry);
        } else if (entry->shownGrade != snapshot.grade) {
            return reply_refusal(lua, RefusalValue::False, "Another system changed this shop preview.");
        }
        // Recorded before the write, so even a failed write leaves this preview among those the
        // restore may find the item through.
        note_preview_used(*entry, snapshot.guiData);
        const auto gradeByte = static_cast<uint8_t>(grade);
        if (!write_guarded(static_cast<uintptr_t>(snapshot.item + kItemGradeOffset), &gradeByte, 1)) {
            return reply_refusal(lua, RefusalValue::False, "The preview is no longer writable.");
        }
        // shownGrade follows the write, so the next call and the restore compare against the grade
        // now in the item.
        entry->shownGrade = gradeByte;
        return reply_true(lua);
    });
}

// The reply is the count of restored previews; on any exception the grade registry is dropped
// without restoring, and the refusal is guarded because it may throw too.
int lua_restore_preview_grades(const Lua& lua) {
    try {
        if (!on_game_thread()) {
            return reply_refusal(lua, RefusalValue::False, "Shop previews must be restored on the game thread.");
        }
        return reply_integer(lua, static_cast<int64_t>(restore_shop_previews()));
    } catch (...) {
    }
    bridgeState.gradePreviews.clear();
    try {
        return reply_refusal(lua, RefusalValue::False, "Some shop previews no longer exist.");
    } catch (...) {
        return 0;
    }
}
