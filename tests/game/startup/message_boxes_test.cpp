// message_boxes_test.cpp -- message box titles and stack, the dialog queue and clipping, the ban text.
#include <gtest/gtest.h>

#include "game/core/confirm_dialog_ui.h"
#include "game/core/message.h"
#include "game/core/message_manager.h"
#include "game/startup/ban_text.h"
#include "startup_fixture.h"

namespace {

// Checks the text helpers with direct calls over tables of cases, then the message stack and the
// confirm dialog inside a live menu scene. The Boxes fixture builds that scene in a world on a
// fresh directory, and its tests fetch the managers by Instance, act on them or click by path, and
// read the widgets back. Several checks sit between a click and the next step on purpose: they
// separate what changes at once from what needs frames to pass.
TEST(MessageTitle, UpperCasedWithMarkupKept) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Letters inside a tag keep their case, while a lone "<" opens no tag, so the "b" after it is
    // still raised. The Cyrillic row fails with byte-wise upper-casing, because those letters take
    // two bytes each in UTF-8.
    const Case cases[] = {
        {"information", "INFORMATION"},
        {"<color=#FF3643>Error</color>", "<color=#FF3643>ERROR</color>"},
        {"Ошибка ёж", "ОШИБКА ЁЖ"},
        {"a < b", "A < B"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(game::UpperCaseTitle(c.in), c.out);
    }
}

// The dots count towards the limit: 301 letters become 297 plus three dots, which is 300 again. A
// text of exactly 300 is left whole.
TEST(DialogMessage, ClippedPastTheLetterLimit) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // 301 of these letters are 602 bytes in UTF-8, so counting or cutting by bytes would give a
    // different result from the one expected here.
    std::string cyrillic;
    for (int i = 0; i < 301; ++i) {
        cyrillic += "ж";
    }
    std::string cyrillicCut;
    for (int i = 0; i < 297; ++i) {
        cyrillicCut += "ж";
    }
    const Case cases[] = {
        {"300 letters stay", std::string(300, 'a'), std::string(300, 'a')},
        {"301 letters are cut", std::string(301, 'a'), std::string(297, 'a') + "..."},
        {"letters, not bytes", cyrillic, cyrillicCut + "..."},
        {"short", "Do you want to quit the game?", "Do you want to quit the game?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(game::ClipDialogMessage(c.in, 300), c.out);
    }
}

TEST(BanText, BlocksInEntryOrderAndTimesInLocalForm) {
    // One entry for each form of end time: a timestamp that is converted, a text that is not a
    // timestamp and is shown as it stands, and an empty list, which reads "never".
    const std::vector<accounts::ErrorDetail> details = {
        {"Speed hack", {"2026-12-24T10:00:00"}},
        {"Insults", {"next Tuesday"}},
        {"Forever", {}},
    };
    const std::string text = game::FormatBanText(details, "en_US", "Europe/Moscow");
    const std::string head =
        "Your account will be banned for violating regulations.\n\nReason: Speed hack\nExpires: ";
    // A prefix test: rfind from position 0 can match only at the start. It has to be an ASSERT,
    // since substr below throws when the text is shorter than head.
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    const std::string rest = text.substr(head.size());
    // 10:00 UTC is 13:00 in Moscow, written the locale's way (not the backend's).
    const std::string shown = rest.substr(0, rest.find('\n'));
    EXPECT_NE(shown.find("2026"), std::string::npos) << shown;
    // The en_US form uses a 12-hour clock, so 13:00 appears as 1:00:00.
    EXPECT_NE(shown.find("1:00:00"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('T'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xE2\x80\xAF"), std::string::npos) << "narrow spaces are written as plain ones";
    // The leading blank line is part of the search, so this covers the separator between blocks as
    // well as their order.
    EXPECT_NE(rest.find("\n\nReason: Insults\nExpires: next Tuesday\n\nReason: Forever\nExpires: never"),
              std::string::npos)
        << text;

    struct Case {
        const char* in;
        bool kept;
    };
    // Here kept means the input comes back unchanged. Only the exact form with a "T" and no zone
    // suffix is rewritten; a space, a trailing "Z" or month 13 leaves the text alone.
    const Case cases[] = {
        {"2026-12-24T10:00:00", false},
        {"2026-12-24 10:00:00", true},
        {"2026-12-24T10:00:00Z", true},
        {"2026-13-24T10:00:00", true},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(game::FormatBanEndTime(c.in, "de_DE", "UTC") == c.in, c.kept);
    }
    EXPECT_NE(game::FormatBanEndTime("2026-12-24T10:00:00", "de_DE", "UTC").find("24.12.2026"),
              std::string::npos);
}

class Boxes : public ::testing::Test {
protected:
    // The scene must be registered before it is loaded, and one step follows the load before a
    // test looks anything up. No account backend is installed for these tests.
    void SetUp() override {
        m_root = startup_test::FreshDirectory("boxes");
        engine::WorldSettings ws;
        ws.logToConsole = false;
        ws.dataDirectory = m_root;
        m_world = std::make_unique<engine::World>(ws);
        game::RegisterMenuScene(*m_world);
        m_world->Scenes().LoadScene(game::MenuSceneIndex);
        m_world->Step(1.0f / 60.0f);
    }
    void TearDown() override {
        // The world goes first because it uses the directory as its data directory. The error_code
        // overload keeps a failed removal from throwing out of the teardown.
        m_world.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::filesystem::path m_root;
    std::unique_ptr<engine::World> m_world;
};

TEST_F(Boxes, MessageStackHidesWithItsLastBox) {
    auto* manager = game::MessageManager::Instance(*m_world);
    ASSERT_NE(manager, nullptr);
    manager->Show("first", "one");
    manager->Show("second", "two");
    // An ASSERT, because Top() is dereferenced right after it.
    ASSERT_EQ(manager->Count(), 2u);
    EXPECT_EQ(manager->Top()->title->GetText(), "SECOND");
    EXPECT_EQ(manager->Top()->description->GetText(), "two");
    engine::Object* stack = m_world->FindByPath("MenuCanvas/Messages/Stack");
    EXPECT_TRUE(stack->ActiveInHierarchy());

    // Closing the newest box leaves the older one and the container.
    ASSERT_TRUE(manager->Top()->closeButton->Click());
    // The count drops within the click itself, before a frame is stepped.
    EXPECT_EQ(manager->Count(), 1u);
    EXPECT_TRUE(stack->ActiveInHierarchy());
    EXPECT_EQ(manager->Top()->title->GetText(), "FIRST");
    m_world->Step(1.0f / 60.0f);
    // Closes the top box without its button. It is the last one, so the container goes inactive in
    // the same call.
    manager->HideMessage();
    EXPECT_EQ(manager->Count(), 0u);
    EXPECT_FALSE(stack->ActiveInHierarchy());
    manager->HideMessage();  // nothing left: no harm
    EXPECT_EQ(manager->Count(), 0u);
}

TEST_F(Boxes, DialogsWaitTheirTurnAndRunTheirActions) {
    auto* dialog = game::ConfirmDialogUI::Instance(*m_world);
    ASSERT_NE(dialog, nullptr);
    int first = 0;
    int second = 0;
    // The setters chain on the dialog being prepared, and Show hands it over. The first is
    // displayed at once; the second, shown while the first is open, has to wait.
    dialog->SetTitle("One")
        .SetMessage(std::string(301, 'x'))
        .OnPositiveButtonClicked([&] { ++first; })
        .Show();
    dialog->SetTitle("Two")
        .SetMessage("second")
        .SetButtonsVisibility(false)
        .SetButtonsColor(game::DialogButtonColor::Red)
        .OnCloseButtonClicked([&] { ++second; })
        .Show();
    ASSERT_TRUE(dialog->IsActive);
    EXPECT_EQ(dialog->Current()->Title, "One");
    // Two dialogs were shown but the queue holds one: the dialog on screen is not counted in it.
    EXPECT_EQ(dialog->dialogsQueue.size(), 1u);
    auto* message =
        m_world->FindByPath("MenuCanvas/ConfirmDialog/Window/Box/Message")->GetComponent<engine::ui::Text>();
    EXPECT_EQ(message->GetText(), std::string(297, 'x') + "...");
    EXPECT_TRUE(m_world->FindByPath("MenuCanvas/ConfirmDialog/Window/Box/Buttons")->ActiveInHierarchy());
    // No label was set, so this is the default text.
    EXPECT_EQ(
        engine::ui::DescribeWidget(m_world->FindByPath("MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes"))
            .text,
        "yes");

    // The fade-in runs over the default 0.15 s.
    auto* group =
        m_world->FindByPath("MenuCanvas/ConfirmDialog/Window")->GetComponent<engine::ui::CanvasGroup>();
    EXPECT_LT(group->Alpha(), 1.0f);
    // At 60 frames a second the fade takes 9 frames, so 12 leave a margin.
    m_world->StepFrames(12);
    EXPECT_FLOAT_EQ(group->Alpha(), 1.0f);

    ASSERT_TRUE(engine::ui::ClickPath(*m_world, "MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes"));
    EXPECT_EQ(first, 1);
    // The dialog stops being active at the click, while its window is still fading out.
    EXPECT_FALSE(dialog->IsActive);
    // Listeners are gone: a second click on the fading dialog does nothing.
    engine::ui::ClickPath(*m_world, "MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes");
    EXPECT_EQ(first, 1);
    // Lets the fade-out finish, after which the waiting dialog is opened without another call.
    m_world->StepFrames(12);

    ASSERT_TRUE(dialog->IsActive);
    EXPECT_EQ(dialog->Current()->Title, "Two");
    EXPECT_FALSE(m_world->FindByPath("MenuCanvas/ConfirmDialog/Window/Box/Buttons")->ActiveInHierarchy());
    // The colour is applied to the button even though its row is hidden.
    EXPECT_EQ(m_world->FindByPath("MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes")
                  ->GetComponent<engine::ui::Button>()
                  ->NormalColor(),
              game::ToColor(game::DialogButtonColor::Red));
    // With the buttons hidden, the close button is the way out, and it runs its own action.
    ASSERT_TRUE(engine::ui::ClickPath(*m_world, "MenuCanvas/ConfirmDialog/Window/Box/Close"));
    EXPECT_EQ(second, 1);
    m_world->StepFrames(12);
    EXPECT_FALSE(dialog->IsActive);
    EXPECT_FALSE(m_world->FindByPath("MenuCanvas/ConfirmDialog/Window")->ActiveSelf());
    // The next dialog starts from the defaults again.
    dialog->SetTitle("Three").Show();
    // Only the title was set this time, so the hidden buttons of "Two" must not carry over.
    EXPECT_TRUE(dialog->Current()->HasButtons);
    EXPECT_EQ(dialog->Current()->NegativeButtonText, "no");
}

}  // namespace
