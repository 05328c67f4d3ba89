// widgets_test.cpp -- buttons, toggles, sliders and input fields driven headless by path and by code.
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::test {
namespace {

// Drives widgets in a fresh fixture world per test, either through the widget object itself or
// through helpers such as ClickPath that name it by its path from the canvas. Listeners record
// what they receive in local variables, so a test can check how often an event fired as well as
// the state left behind. The drawing tests read CollectDrawItems instead and keep the items whose
// source is the field's own object.
class WidgetsTest : public UiFixture {};

TEST_F(WidgetsTest, ButtonClickByPathRunsListenersOnlyWhenUsable) {
    Object& panel = Widget("Panel", nullptr, 0, 0, 400, 400);
    auto& button = Add<Button>("Ok", 10, 10, 100, 40, &panel);
    int clicks = 0;
    // The two listeners add 1 and 10, so a total of 11 shows that both ran exactly once; 1 or 10
    // would tell which one was missed.
    button.OnClick().Subscribe([&] { ++clicks; });
    button.OnClick().Subscribe([&] { clicks += 10; });

    EXPECT_TRUE(ClickPath(world, "Canvas/Panel/Ok"));
    EXPECT_EQ(clicks, 11);

    // Each obstacle is lifted again before the next is set up, so every refusal below has a single
    // cause.
    button.SetInteractable(false);
    EXPECT_FALSE(ClickPath(world, "Canvas/Panel/Ok"));
    button.SetInteractable(true);

    panel.SetActive(false);  // hidden through the parent
    EXPECT_FALSE(ClickPath(world, "Canvas/Panel/Ok"));
    // Clicking the widget directly obeys the same rule as clicking by path: a button under an
    // inactive parent refuses.
    EXPECT_FALSE(button.Click());
    panel.SetActive(true);

    // The group sits on the panel, not on the button, so this shows the block reaching a child
    // whose own interactable flag is still on.
    auto& group = panel.AddComponent<CanvasGroup>();
    group.SetInteractable(false);
    EXPECT_FALSE(ClickPath(world, "Canvas/Panel/Ok"));
    group.SetInteractable(true);

    EXPECT_FALSE(ClickPath(world, "Canvas/Panel/Missing"));
    // Still 11 from the first click: none of the refused clicks reached a listener.
    EXPECT_EQ(clicks, 11);
    EXPECT_EQ(world.FindByPath("Canvas/Panel/Ok"), &button.GetObject());
}

TEST_F(WidgetsTest, ToggleNotifiesOnlyOnChange) {
    auto& toggle = Add<Toggle>("Fps", 0, 0, 30, 30);
    std::vector<bool> seen;
    toggle.OnValueChanged().Subscribe([&](bool on) { seen.push_back(on); });
    EXPECT_TRUE(ClickPath(world, "Canvas/Fps"));
    toggle.SetIsOn(true);  // no change, no event
    // Turns the toggle off silently, so that the SetTogglePath call below is a real change and
    // fires the second event. Without it the toggle would already be on and the list would hold
    // one entry.
    toggle.SetIsOnWithoutNotify(false);
    EXPECT_TRUE(SetTogglePath(world, "Canvas/Fps", true));
    toggle.SetInteractable(false);
    EXPECT_FALSE(SetTogglePath(world, "Canvas/Fps", false));
    // The refused call left the value alone, so the toggle is still on from the call before.
    EXPECT_TRUE(toggle.IsOn());
    // One entry from the click and one from the first SetTogglePath; the repeated, silent and
    // refused calls add nothing.
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
}

TEST_F(WidgetsTest, SliderClampsAndRoundsWholeNumbers) {
    auto& slider = Add<Slider>("Players", 0, 0, 200, 20);
    // The range 2..16 and whole numbers are both in force for the table: -5 ends at 2, 40 at 16,
    // and 7.4 and 7.6 fall to either side at 7 and 8.
    slider.SetRange(2, 16);
    slider.SetWholeNumbers(true);
    struct Case {
        const char* name;
        float in, out;
    } cases[] = {{"below min", -5, 2},
                 {"above max", 40, 16},
                 {"rounds down", 7.4f, 7},
                 {"rounds up", 7.6f, 8},
                 {"exact", 9, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slider.SetValue(c.in);
        EXPECT_FLOAT_EQ(slider.Value(), c.out);
    }
    // Subscribed after the table so its changes are not recorded. The last case left the value at
    // 9, which the next call depends on.
    std::vector<float> seen;
    slider.OnValueChanged().Subscribe([&](float v) { seen.push_back(v); });
    slider.SetValue(9.2f);  // rounds to the current 9: no event
    slider.SetValue(12);
    // Has to go off before 3.25 is set, or the value would be rounded to 3.
    slider.SetWholeNumbers(false);
    slider.SetValue(3.25f);
    EXPECT_EQ(seen, (std::vector<float>{12, 3.25f}));
    // The position within the range: 3.25 is 1.25 above the minimum of 2, and the range is 14
    // wide, which gives about 0.089.
    EXPECT_NEAR(slider.NormalizedValue(), (3.25f - 2) / 14, 1e-6f);
    // A value out of range is still a success: 100 is clamped to 16 and the call returns true.
    EXPECT_TRUE(SetSliderPath(world, "Canvas/Players", 100));
    EXPECT_FLOAT_EQ(slider.Value(), 16);
}

TEST_F(WidgetsTest, InputFieldEndsEditAsDoneCancelOrDeselect) {
    auto& field = Add<InputField>("Name", 0, 0, 200, 30);
    field.SetText("start");
    std::vector<std::pair<std::string, EndEditReason>> ends;
    std::vector<std::string> submits;
    // Reads LastEndReason inside the callback, so the field must store the reason before it fires
    // the event; setting it afterwards would record the previous edit's reason.
    field.OnEndEdit().Subscribe([&](const std::string& t) { ends.emplace_back(t, field.LastEndReason()); });
    field.OnSubmit().Subscribe([&](const std::string& t) { submits.push_back(t); });

    // Opening the edit also switches on text input for the world, and ending it switches that off
    // again.
    ASSERT_TRUE(field.ActivateInputField());
    EXPECT_TRUE(GetInput(world).TextInputActive());
    field.TypeText(" more");
    field.EndEdit(EndEditReason::Cancel);
    EXPECT_EQ(field.GetText(), "start") << "cancel restores the text from the start of the edit";
    EXPECT_TRUE(field.WasCanceled());
    EXPECT_FALSE(GetInput(world).TextInputActive());

    // Deselect keeps what was typed, unlike Cancel: Backspace removes the last letter of "start"
    // and "star" stays.
    ASSERT_TRUE(field.ActivateInputField());
    field.Backspace();
    field.EndEdit(EndEditReason::Deselect);
    EXPECT_EQ(field.GetText(), "star");

    // TypePath does a whole edit in one call: it replaces "star" instead of adding to it, ends as
    // Done and leaves the field unfocused.
    EXPECT_TRUE(TypePath(world, "Canvas/Name", "Room 42"));
    EXPECT_EQ(field.GetText(), "Room 42");
    EXPECT_FALSE(field.IsFocused());

    field.EndEdit(EndEditReason::Done);  // not editing: nothing
    // Stops the test here if the count is off, because the lines below index the vector.
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0], std::make_pair(std::string("start"), EndEditReason::Cancel));
    EXPECT_EQ(ends[1], std::make_pair(std::string("star"), EndEditReason::Deselect));
    EXPECT_EQ(ends[2], std::make_pair(std::string("Room 42"), EndEditReason::Done));
    // Three edits ended but just the Done one submitted; Cancel and Deselect raise the end event
    // alone.
    EXPECT_EQ(submits, (std::vector<std::string>{"Room 42"}));

    field.SetInteractable(false);
    EXPECT_FALSE(field.ActivateInputField());
    EXPECT_FALSE(TypePath(world, "Canvas/Name", "x"));
}

TEST_F(WidgetsTest, FocusMovesAndHidingEndsTheEdit) {
    auto& a = Add<InputField>("A", 0, 0, 100, 30);
    auto& b = Add<InputField>("B", 0, 40, 100, 30);
    // No frame is stepped in this test, so focus changes and the end of an edit must take effect
    // inside the calls themselves.
    ASSERT_TRUE(a.ActivateInputField());
    // Focus is held by one field at a time: activating b ends the edit in a as Deselect, not as
    // Cancel.
    ASSERT_TRUE(b.ActivateInputField());
    EXPECT_FALSE(a.IsFocused());
    EXPECT_EQ(a.LastEndReason(), EndEditReason::Deselect);
    EXPECT_EQ(GetUi(world).Focused(), &b);
    // Hiding the focused field must drop the focus and the text input with it, or keys would go on
    // feeding a field nobody can see.
    b.GetObject().SetActive(false);
    EXPECT_FALSE(b.IsFocused());
    EXPECT_EQ(GetUi(world).Focused(), nullptr);
    EXPECT_FALSE(GetInput(world).TextInputActive());
}

TEST_F(WidgetsTest, InputFieldLimitAndContentTypes) {
    auto& field = Add<InputField>("F", 0, 0, 100, 30);
    struct Case {
        const char* name;
        ContentType type;
        int limit;
        const char* typed;
        const char* result;
    } cases[] = {
        {"limit counts characters, not bytes", ContentType::Standard, 4, "äöüßx", "äöüß"},
        {"integer keeps digits and a leading minus", ContentType::IntegerNumber, 0, "-1a2-3", "-123"},
        {"decimal takes one point", ContentType::DecimalNumber, 0, "1.2.5", "1.25"},
        {"pin only digits", ContentType::Pin, 0, "12ab34", "1234"},
        {"alphanumeric drops punctuation", ContentType::Alphanumeric, 0, "a-b_c 1", "abc1"},
        {"email drops spaces", ContentType::EmailAddress, 0, "a b@c", "ab@c"},
        {"control characters never enter", ContentType::Standard, 0, "a\tb\nc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 0 means no limit. It is lifted and the text emptied first, so that nothing
        // from the previous case carries over into this one.
        field.SetCharacterLimit(0);
        field.SetText("");
        field.SetContentType(c.type);
        field.SetCharacterLimit(c.limit);
        // Filtering happens as characters come in: "-1a2-3" keeps the leading minus, drops the
        // letter and the second minus, and ends as "-123". In the limit case the four letters kept
        // take eight bytes in UTF-8, so counting bytes would have stopped after two.
        field.TypeText(c.typed);
        EXPECT_EQ(field.GetText(), c.result);
    }
    field.SetContentType(ContentType::Password);
    field.SetCharacterLimit(0);
    field.SetText("pässword");
    // One star per character: the word has eight letters but nine bytes in UTF-8.
    EXPECT_EQ(field.ShownText(), "********");
    field.SetCharacterLimit(3);
    EXPECT_EQ(field.GetText(), "päs") << "a new limit cuts the text";
}

TEST_F(WidgetsTest, NormalColourTintsTheFieldBackground) {
    auto& field = Add<InputField>("F", 0, 0, 100, 30);
    field.SetNormalColor(Color{1, 0, 0, 1});
    EXPECT_EQ(field.CurrentTint(), (Color{1, 0, 0, 1}));
    const auto items = CollectDrawItems(world);
    // Takes the field's first filled rect as its background. The field is not being edited here,
    // so the caret, which is a filled rect too, cannot be confused with it.
    const auto it = std::find_if(items.begin(), items.end(), [&](const DrawItem& i) {
        return i.source == &field.GetObject() && i.kind == DrawItem::Kind::FilledRect;
    });
    ASSERT_NE(it, items.end());
    EXPECT_EQ(it->color, (Color{1, 0, 0, 1}));
    // The disabled colour wins over the normal colour set above.
    field.SetInteractable(false);
    EXPECT_EQ(field.CurrentTint(), field.Colors().disabledColor);
}

TEST_F(WidgetsTest, LongFieldTextIsClippedToTheFieldAndTypingKeepsItsEndInView) {
    auto& field = Add<InputField>("F", 0, 0, 100, 30);
    // Sixty wide letters, meant to be far longer than the 100 units of the field in both passes.
    field.SetText(std::string(60, 'w'));
    struct Case {
        const char* name;
        bool focused;
    };
    // The order matters: the first pass needs the field idle, and the second activates it and
    // leaves it so.
    for (const Case c : {Case{"shown", false}, Case{"typing", true}}) {
        SCOPED_TRACE(c.name);
        if (c.focused) {
            ASSERT_TRUE(field.ActivateInputField());
        }
        const auto items = CollectDrawItems(world);
        // Keeps the field's own items in drawing order. The searches below each start where the
        // last one ended, which proves the order clip start, text, clip end and not merely that
        // all three exist.
        std::vector<DrawItem> own;
        for (const DrawItem& i : items) {
            if (i.source == &field.GetObject()) {
                own.push_back(i);
            }
        }
        // The text and the caret come between a clip to the field's inside and its end.
        const auto push = std::find_if(own.begin(), own.end(),
                                       [](const DrawItem& i) { return i.kind == DrawItem::Kind::PushClip; });
        ASSERT_NE(push, own.end());
        const Rect clip = push->rect;
        EXPECT_GE(clip.x, 0.0f);
        EXPECT_LE(clip.x + clip.width, 100.0f);
        const auto text =
            std::find_if(push, own.end(), [](const DrawItem& i) { return i.kind == DrawItem::Kind::Text; });
        ASSERT_NE(text, own.end());
        // Searches from the text onwards, so a clip that ended before the text would fail.
        ASSERT_NE(std::find_if(text, own.end(),
                               [](const DrawItem& i) { return i.kind == DrawItem::Kind::PopClip; }),
                  own.end());
        if (c.focused) {
            // The caret (the last rect before the clip ends) is inside the field, at the text's end.
            const auto caret = std::find_if(own.rbegin(), own.rend(), [](const DrawItem& i) {
                // The width tells the caret from the background, which is a filled rect as well
                // but as wide as the field.
                return i.kind == DrawItem::Kind::FilledRect && i.rect.width <= 2.0f;
            });
            ASSERT_NE(caret, own.rend());
            EXPECT_LE(caret->rect.x + caret->rect.width, clip.x + clip.width + 0.5f);
            // With the caret inside the clip at the text's end, a text this long has to begin left
            // of the clip.
            EXPECT_LT(text->rect.x, clip.x) << "the start slid out to the left";
        } else {
            EXPECT_GE(text->rect.x, clip.x) << "shown from its start";
        }
    }
}

TEST_F(WidgetsTest, DescribeWidgetReportsWhatAUserSees) {
    auto& button = Add<Button>("Play", 0, 0, 100, 40);
    // The text sits on a child object, so DescribeWidget has to look below the button to report
    // it.
    Object& label = world.CreateObject("Label", &button.GetTransform());
    label.AddComponent<Text>("PLAY");
    WidgetState s = DescribeWidget(&button.GetObject());
    EXPECT_TRUE(s.found && s.shown && s.interactable && s.hasText);
    EXPECT_EQ(s.text, "PLAY");
    button.GetObject().SetActive(false);
    // A hidden widget also reports as not interactable, although nobody switched the button off;
    // its text is still given.
    EXPECT_EQ(DescribeWidget(&button.GetObject()).Describe(), "hidden, not interactable, text \"PLAY\"");
    auto& slider = Add<Slider>("S", 0, 0, 100, 20);
    slider.SetValue(0.5f);
    EXPECT_EQ(DescribeWidget(&slider.GetObject()).Describe(), "shown, interactable, value 0.5");
    // Null is a valid argument and gives the "not found" state, so callers can pass on a failed
    // lookup.
    EXPECT_EQ(DescribeWidget(nullptr).Describe(), "not found");
}

}  // namespace
}  // namespace engine::ui::test
