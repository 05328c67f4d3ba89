// layout_test.cpp -- rects from anchors, canvas scaling, list and grid containers, size fitting, scroll
// views.
#include "engine/core/screen.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::test {
namespace {

class LayoutTest : public UiFixture {};

// The expected numbers assume a 1280 by 720 canvas. Offsets given to a RectTransform point up,
// while the resulting canvas rects measure y downwards from the top.
TEST_F(LayoutTest, AnchorsPivotAndStretch) {
    Object& panel = world.CreateObject("Panel", &canvasObject.GetTransform());
    auto& rt = panel.AddComponent<RectTransform>();
    rt.Place(Vec2{0.5f, 0.5f}, Vec2{100, 50}, Vec2{200, 100});  // centred, moved right and up
    // The canvas centre is (640, 360). Moving right 100 and up 50 puts the panel's centre at (740,
    // 310), and taking off half its size gives the corner (640, 260).
    EXPECT_EQ(rt.CanvasRect(), (Rect{640 + 100 - 100, 360 - 50 - 50, 200, 100}));

    Object& fill = world.CreateObject("Fill", &panel.GetTransform());
    auto& f = fill.AddComponent<RectTransform>();
    // An inset of 10 on every side turns the 200 by 100 panel at (640, 260) into 180 by 80 at
    // (650, 270).
    f.Stretch(10);
    EXPECT_EQ(f.CanvasRect(), (Rect{650, 270, 180, 80}));

    Object& top = world.CreateObject("Top", &panel.GetTransform());
    auto& t = top.AddComponent<RectTransform>();
    t.SetAnchors(Vec2{0, 1}, Vec2{1, 1});  // a bar along the top edge
    // With the pivot on the top edge the height grows downwards from the panel's top, so the bar
    // stays inside the panel.
    t.SetPivot(Vec2{0.5f, 1});
    t.SetSizeDelta(Vec2{0.0f});
    t.SetHeight(20);
    EXPECT_EQ(t.CanvasRect(), (Rect{640, 260, 200, 20}));
    // Across stretched anchors the size delta is relative to the anchored span: a width of 100 in
    // a span of 200 is stored as -100.
    t.SetWidth(100);
    EXPECT_FLOAT_EQ(t.SizeDelta().x, -100);

    Object& bare = world.CreateObject("Bare", &panel.GetTransform());
    EXPECT_EQ(CanvasRectOf(bare), rt.CanvasRect()) << "an object without a rect fills its parent";
}

TEST_F(LayoutTest, CanvasScalesWithTheScreen) {
    auto& screen = world.ClassState<Screen>();
    Object& box = Widget("Box", nullptr, 100, 100, 200, 50);
    auto& rt = *box.GetComponent<RectTransform>();
    // Match 0 follows the width ratio and 1 the height ratio; values between blend them
    // geometrically. For 2560 by 720 the ratios are 2 and 1, so 0.5 gives 2^0.5 * 1^0.5, the
    // square root of 2.
    struct Case {
        const char* name;
        int w, h;
        float match;
        float scale;
    } cases[] = {{"reference", 1280, 720, 0.5f, 1.0f},
                 {"twice as big", 2560, 1440, 0.5f, 2.0f},
                 {"wider, match height", 2560, 720, 1.0f, 1.0f},
                 {"wider, match width", 2560, 720, 0.0f, 2.0f},
                 {"wider, blend", 2560, 720, 0.5f, std::sqrt(2.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.width = c.w;
        screen.height = c.h;
        canvas.SetMatchWidthOrHeight(c.match);
        EXPECT_NEAR(canvas.ScaleFactor(), c.scale, 1e-4f);
        const Rect r = rt.ScreenRect();
        EXPECT_NEAR(r.x, 100 * c.scale, 1e-2f);
        EXPECT_NEAR(r.width, 200 * c.scale, 1e-2f);
        // The canvas size is in its own units, so a screen 2560 wide at scale 2 is still 1280
        // across.
        EXPECT_NEAR(canvas.Size().x, static_cast<float>(c.w) / c.scale, 1e-2f);
    }
    // In this mode the given factor applies directly and the screen size left by the last case no
    // longer matters: 200 * 1.5 = 300.
    canvas.SetScaleMode(ScaleMode::ConstantPixelSize);
    canvas.SetScaleFactor(1.5f);
    EXPECT_FLOAT_EQ(rt.ScreenRect().width, 300);
}

TEST_F(LayoutTest, VerticalListPlacesChildrenAndFitsItsHeight) {
    // No frame is stepped here: reading a size or rect right after a change must already show the
    // new layout.
    Object& list = Widget("List", nullptr, 0, 0, 300, 10);
    auto& group = list.AddComponent<VerticalLayoutGroup>();
    group.SetSpacing(4);
    group.SetPadding(Padding{5, 5, 10, 10});
    list.AddComponent<ContentSizeFitter>();
    std::vector<Object*> rows;
    for (int i = 0; i < 3; ++i) {
        // The position 999 is deliberately wrong, so the rows can only end up in place if the
        // group moves them.
        rows.push_back(&Widget("Row" + std::to_string(i), &list, 999, 999, 50, 38));
    }
    EXPECT_FLOAT_EQ(list.GetComponent<RectTransform>()->Size().y, 10 + 3 * 38 + 2 * 4 + 10);
    // The row is stretched from 50 to the list's inner width, 300 less 5 of padding on each side.
    EXPECT_EQ(CanvasRectOf(*rows[1]), (Rect{5, 10 + 38 + 4, 290, 38}));
    rows[0]->SetActive(false);
    EXPECT_FLOAT_EQ(list.GetComponent<RectTransform>()->Size().y, 10 + 2 * 38 + 4 + 10)
        << "hidden children take no room";
    EXPECT_EQ(CanvasRectOf(*rows[1]).y, 10);

    group.SetChildForceExpandWidth(false);
    group.SetChildControlWidth(false);
    group.SetChildAlignment(TextAnchor::UpperCenter);
    // The row keeps its own width of 50 and is centred in the inner 290: 5 + (290 - 50) / 2 = 125.
    // Row 0 is still hidden, so this is the second visible row.
    EXPECT_EQ(CanvasRectOf(*rows[2]), (Rect{125, 10 + 38 + 4, 50, 38}));
}

TEST_F(LayoutTest, GridOfSixColumnsGrowsByRows) {
    Object& grid = Widget("Slots", nullptr, 0, 0, 6 * 78, 0);
    auto& g = grid.AddComponent<GridLayoutGroup>();
    g.SetCellSize(Vec2{78, 78});
    grid.AddComponent<ContentSizeFitter>();
    struct Case {
        // The height is the number of started rows times 78: 7 items need two rows, so 156, and no
        // items give 0.
        int items;
        float height;
    } cases[] = {{0, 0}, {1, 78}, {6, 78}, {7, 156}, {12, 156}, {13, 234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // Loops over a copy of the child list, because destroying a child changes the list being
        // walked.
        for (Transform* t : std::vector<Transform*>(grid.GetTransform().Children())) {
            world.DestroyImmediate(t->GetObject());
        }
        for (int i = 0; i < c.items; ++i) {
            Widget("Slot", &grid, 0, 0, 10, 10);
        }
        EXPECT_EQ(g.Columns(6 * 78), 6);
        EXPECT_FLOAT_EQ(grid.GetComponent<RectTransform>()->Size().y, c.height);
    }
    // The 13th slot starts the third row.
    EXPECT_EQ(CanvasRectOf(grid.GetTransform().Child(12).GetObject()), (Rect{0, 156, 78, 78}));
    // Relies on the 13 slots of the last case. Index 8 is 6 + 2, so it lies in the second row,
    // third column.
    EXPECT_EQ(CanvasRectOf(grid.GetTransform().Child(8).GetObject()), (Rect{2 * 78, 78, 78, 78}));

    g.SetConstraint(GridConstraint::FixedColumnCount, 3);
    g.SetSpacing(Vec2{6, 6});
    g.SetCellSize(Vec2{138, 138});
    // 13 slots in three columns need five rows, with four gaps of 6 between them.
    EXPECT_FLOAT_EQ(grid.GetComponent<RectTransform>()->Size().y, 5 * 138 + 4 * 6);
}

// The inner list starts with no height, so it must be fitted to 30 + 30 = 60 before the outer list
// can place C at 60 and reach 80.
TEST_F(LayoutTest, FittedListsNestInsideLists) {
    Object& outer = Widget("Outer", nullptr, 0, 0, 200, 0);
    outer.AddComponent<VerticalLayoutGroup>();
    outer.AddComponent<ContentSizeFitter>();
    Object& inner = Widget("Inner", &outer, 0, 0, 0, 0);
    inner.AddComponent<VerticalLayoutGroup>();
    inner.AddComponent<ContentSizeFitter>();
    Widget("A", &inner, 0, 0, 0, 30);
    Widget("B", &inner, 0, 0, 0, 30);
    Widget("C", &outer, 0, 0, 0, 20);
    EXPECT_FLOAT_EQ(outer.GetComponent<RectTransform>()->Size().y, 80);
    EXPECT_FLOAT_EQ(CanvasRectOf(*world.FindByPath("Canvas/Outer/C")).y, 60);
}

TEST_F(LayoutTest, ScrollViewPositionsAndLimits) {
    Object& view = Widget("View", nullptr, 0, 0, 300, 200);
    auto& scroll = view.AddComponent<ScrollRect>();
    Object& content = Widget("Content", &view, 0, 0, 300, 38 * 20);
    scroll.SetContent(content.GetComponent<RectTransform>());
    // Position 1 is the top and 0 the bottom. The content is 760 high in a view of 200, so it can
    // travel 560.
    EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 1.0f);
    scroll.SetVerticalNormalizedPosition(0.0f);
    EXPECT_FLOAT_EQ(CanvasRectOf(content).y, 200 - 38 * 20) << "the bottom of the content shows";
    scroll.SetVerticalNormalizedPosition(0.5f);
    EXPECT_NEAR(scroll.VerticalNormalizedPosition(), 0.5f, 1e-5f);
    EXPECT_TRUE(scroll.OnScroll(1000));  // the wheel cannot push past the top
    EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 1.0f);
    // Content shorter than the view stays at the top.
    content.GetComponent<RectTransform>()->SetSizeDelta(Vec2{300, 100});
    scroll.SetVerticalNormalizedPosition(0.0f);
    // There is nothing to scroll, so position 0 must not push the content down to the view's
    // bottom edge, which would give 100.
    EXPECT_FLOAT_EQ(CanvasRectOf(content).y, 0);
}

}  // namespace
}  // namespace engine::ui::test
