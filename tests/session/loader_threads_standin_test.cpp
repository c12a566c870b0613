// The loader stand-in's threads and its ExecuteInGameThread queue, without the module.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "standin/ue4ss/standin.hpp"

namespace {

using standin::LoaderThread;

class LoaderThreads : public testing::Test {
protected:
    // Each test gets a fresh world, the calling thread as the game thread, and one object whose
    // ProcessEvent drains the action queue.
    void SetUp() override {
        standin::reset_world();
        standin::make_current_thread_game_thread();
        object = standin::spawn_object(standin::define_class(L"/Script/CoreUObject.Object"), nullptr, 0x40);
    }
    // Leftover actions are discarded before the reset, so none runs after the locals its lambda
    // captured are gone.
    void TearDown() override {
        standin::discard_game_thread_actions();
        standin::reset_world();
    }
    void process_event() { object->ProcessEvent(nullptr, nullptr); }

    RC::Unreal::UObject* object = nullptr;
};

TEST_F(LoaderThreads, AreThreeThreadsOtherThanTheGameThread) {
    std::vector<DWORD> ids{GetCurrentThreadId()};
    for (LoaderThread thread : {LoaderThread::Injection, LoaderThread::Init, LoaderThread::Update}) {
        DWORD ranOn = 0;
        // run_on_loader_thread returns only after the lambda has run, which is why ranOn can be
        // read right away.
        standin::run_on_loader_thread(thread, [&] { ranOn = GetCurrentThreadId(); });
        EXPECT_EQ(ranOn, standin::loader_thread_id(thread));
        for (DWORD seen : ids) EXPECT_NE(ranOn, seen);
        ids.push_back(ranOn);
    }
}

TEST_F(LoaderThreads, GameThreadWorkRunsOnTheGameThreadWhileItWaitsForTheLoader) {
    DWORD ranOn = 0;
    // The test thread is blocked in run_on_loader_thread, yet it still runs the game-thread work,
    // so ranOn equals its own id.
    standin::run_on_loader_thread(LoaderThread::Update, [&] {
        EXPECT_FALSE(RC::Unreal::IsInGameThreadRaw());
        standin::run_on_game_thread([&] { ranOn = GetCurrentThreadId(); });
    });
    EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST_F(LoaderThreads, ActionsRunOnlyInTheNextProcessEventOnItsThread) {
    std::vector<int> ran;
    DWORD ranOn = 0;
    // Queuing from a loader thread runs nothing. The action waits for the next ProcessEvent, on
    // the game thread, and runs once; a second ProcessEvent finds the queue empty.
    standin::run_on_loader_thread(LoaderThread::Update, [&] {
        standin::execute_in_game_thread([&] {
            ranOn = GetCurrentThreadId();
            ran.push_back(1);
        });
    });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(standin::pending_game_thread_actions(), 1u);
    process_event();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    process_event();
    EXPECT_EQ(ran, std::vector<int>{1});
}

// As in the loader, a ProcessEvent made by a running action does not run queued actions inside it.
TEST_F(LoaderThreads, AnActionsOwnProcessEventRunsNoFurtherAction) {
    // The inner action, queued during the first drain, is skipped by the nested ProcessEvent. It
    // waits for the following call instead.
    std::vector<int> ran;
    standin::execute_in_game_thread([&] {
        standin::execute_in_game_thread([&] { ran.push_back(2); });
        process_event();
        ran.push_back(1);
    });
    process_event();
    EXPECT_EQ(ran, std::vector<int>{1});
    process_event();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(LoaderThreads, StoppedLuaModsLeaveNoActionBehind) {
    // Discarding drops queued actions without running them, so a later ProcessEvent finds nothing.
    bool ran = false;
    standin::execute_in_game_thread([&] { ran = true; });
    standin::discard_game_thread_actions();
    process_event();
    EXPECT_FALSE(ran);
}

}  // namespace
