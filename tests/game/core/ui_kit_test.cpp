// ui_kit_test.cpp -- the widget kit: subscriptions that end with their owner, translated labels, plain-text
// labels.
#include <gtest/gtest.h>

#include "engine/ui/widgets.h"
#include "game/core/ui_kit.h"
#include "tests/engine/core/test_world.h"

namespace {

using namespace game::ui_kit;

// Builds small canvases in a test world and checks what the widget helpers leave behind: handlers
// tied to an owner's life, and labels that remember their translation key. Counter is the owner
// that handlers write to, so a test can see which calls reached it. World destruction is finished
// by a step, so the tests step the world after Destroy before they look at the subscriptions.
class Counter : public engine::Component {
public:
    int clicks = 0;
    float last = 0.0f;
};

TEST(UiKit, BoundSubscriptionRunsWhileItsOwnerLivesAndEndsWithIt) {
    engine::World world(engine::test::TestSettings());
    engine::Object& canvas = world.CreateObject("Canvas");
    canvas.AddComponent<engine::ui::Canvas>();
    auto& button = Button(canvas, "Go", "Go", Centre, {0.0f, 0.0f}, {100.0f, 40.0f});
    auto& slider = Slider(canvas, "Amount", 0.0f, 10.0f, false, Centre, {0.0f, -60.0f}, {200.0f, 20.0f});
    engine::Object& ownerObject = world.CreateObject("Owner");
    auto& owner = ownerObject.AddComponent<Counter>();
    // Outlives the owner: a handler left behind would keep it (and what it holds) alive.
    auto held = std::make_shared<int>(0);
    // The handler takes its own copy of the shared pointer, which makes the use count 2. It falls
    // back to 1 only when the handler itself is destroyed, so the count shows whether the
    // subscription was really released.
    OnClick(button, owner, [held](Counter& c) { ++c.clicks; });
    Bind(slider, &engine::ui::Slider::OnValueChanged, owner, [](Counter& c, float v) { c.last = v; });
    world.Step(1.0f / 60.0f);

    ASSERT_TRUE(button.Click());
    ASSERT_TRUE(button.Click());
    slider.SetValue(4.0f);
    EXPECT_EQ(owner.clicks, 2);
    EXPECT_FLOAT_EQ(owner.last, 4.0f);
    EXPECT_EQ(held.use_count(), 2);

    world.Destroy(ownerObject);
    world.Step(1.0f / 60.0f);
    ASSERT_EQ(world.FindByPath("Owner"), nullptr);
    EXPECT_EQ(button.OnClick().Count(), 0u) << "ended with the owner, before any further click";
    EXPECT_EQ(slider.OnValueChanged().Count(), 0u);
    // Clicking with no handler left must still succeed, and the owner must not be read any more,
    // since it is gone.
    EXPECT_TRUE(button.Click());
    slider.SetValue(6.0f);
    EXPECT_EQ(held.use_count(), 1) << "the ended subscription let go of what it held";
}

TEST(UiKit, OwnerThatNeverBecameActiveStillEndsItsSubscription) {
    engine::World world(engine::test::TestSettings());
    engine::Object& canvas = world.CreateObject("Canvas");
    canvas.AddComponent<engine::ui::Canvas>();
    auto& button = Button(canvas, "Go", "Go", Centre, {0.0f, 0.0f}, {100.0f, 40.0f});
    // A panel built hidden and never opened: its components are never created, so never destroyed either.
    engine::Object& hidden = world.CreateObject("Hidden");
    // The object is made inactive before the component is added, so the component never sees an
    // active moment.
    hidden.SetActive(false);
    auto& owner = hidden.AddComponent<Counter>();
    OnClick(button, owner, [](Counter& c) { ++c.clicks; });
    world.Step(1.0f / 60.0f);
    ASSERT_TRUE(button.Click());
    EXPECT_EQ(owner.clicks, 1);

    world.Destroy(hidden);
    world.Step(1.0f / 60.0f);
    // The click comes before the count here, so the subscription may be dropped as late as the
    // next click. The first test is stricter and wants it gone without one.
    EXPECT_TRUE(button.Click());
    EXPECT_EQ(button.OnClick().Count(), 0u);
}

TEST(UiKit, LabelsKeepTheirTranslationKeyAndShowMarkupAsWritten) {
    engine::World world(engine::test::TestSettings());
    engine::Object& canvas = world.CreateObject("Canvas");
    canvas.AddComponent<engine::ui::Canvas>();
    engine::Object& panel = Overlay(canvas, "Panel", Palette::Panel);
    Label(panel, "Title", {"panel.title", "TITLE"}, Top, {0.0f, 0.0f}, {200.0f, 30.0f});
    Label(panel, "Name", "<b>Bob</b>", Top, {0.0f, -40.0f}, {200.0f, 30.0f});
    Button(panel, "Ok", {"panel.ok", "OK"}, Bottom, {0.0f, 0.0f}, {100.0f, 40.0f});
    Object& window = Window(panel, "Window", {300.0f, 200.0f}, {"panel.window", "WINDOW"});
    Toggle(WindowBox(window), "Switch", {"panel.switch", "Switch"}, TopLeft, {0.0f, 0.0f});
    // Everything is hidden before the labels are collected, so a search limited to active objects
    // would find none of them.
    panel.SetActive(false);

    const auto labels = TranslatedLabels(canvas);
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& [key, label] : labels) {
        ASSERT_TRUE(label);
        // Joins the object's name and its text, which also fixes the names the helpers give their
        // inner labels: Text in a button, Title in a window, Label in a toggle. The expected list
        // is compared in order.
        found.emplace_back(key, label->GetObject().Name() + "=" + label->GetText());
    }
    // Hidden panels and windows count; labels without a key do not.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"panel.title", "Title=TITLE"},
                                                                       {"panel.ok", "Text=OK"},
                                                                       {"panel.window", "Title=WINDOW"},
                                                                       {"panel.switch", "Label=Switch"}}));
    auto* name = world.FindByPath("Canvas/Panel/Name")->GetComponent<engine::ui::Text>();
    // With rich text off the tags are shown as typed, so a player's name cannot change how its
    // label looks.
    EXPECT_FALSE(name->RichText());
    EXPECT_EQ(engine::ui::DescribeWidget(world.FindByPath("Canvas/Panel/Name")).text, "<b>Bob</b>");
}

}  // namespace
