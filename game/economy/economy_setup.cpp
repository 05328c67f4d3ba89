// economy_setup.cpp -- the economy's widgets in the menu and room scenes, and their wiring.
#include "game/economy/economy_setup.h"

#include <string>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/render_settings.h"
#include "engine/ui/widgets.h"
#include "game/building/inventory.h"
#include "game/building/item_database.h"
#include "game/building/item_templates.h"
#include "game/core/menu_panels.h"
#include "game/core/message.h"
#include "game/core/ui_kit.h"
#include "game/economy/ads_managers.h"
#include "game/economy/earn_money.h"
#include "game/economy/money_manager.h"
#include "game/economy/shop_manager.h"
#include "game/economy/wallet.h"
#include "game/economy/welcome_gift.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"

namespace game {
namespace {

using namespace ui_kit;
using engine::Object;
using engine::World;
namespace eui = engine::ui;

// Builds the shop, the wallet labels and the advert controls of the menu, and the income display
// of rooms. RegisterEconomy installs the item catalogue, then registers BuildMenuEconomy with the
// menu panels and runs BuildRoomIncome on later scene loads. BuildMenuEconomy creates the managers
// on one object first and hands them to the widget builders, which store widget references in the
// managers and bind clicks back to them. Several objects are found again by name or path, so a
// renamed object must be renamed in its lookups too.
constexpr engine::Color Shelf{0.09f, 0.11f, 0.15f, 0.92f};
// Zero alpha: the shop's full-size overlay covers the canvas without tinting what lies behind it.
constexpr engine::Color Clear{0.0f, 0.0f, 0.0f, 0.0f};
constexpr engine::Color Selected{0.30f, 0.65f, 0.35f, 1.0f};
/// Where the shop's stage stands, far from anything else the menu scene might hold.
constexpr engine::Vec3 StageAt{0.0f, -500.0f, 0.0f};
/// Gem amounts of the exchange buttons.
constexpr std::int32_t ExchangeAmounts[] = {5, 20, 50};

/// A balance: the number, then the currency's coloured sign.
eui::Text& Balance(Object& parent, const char* name, const char* sign, Vec2 anchor, Vec2 position) {
    // The row is 220 wide: 170 for the right-aligned number and 44 for the sign, which leaves a
    // gap of 6 between them.
    Object& row = Node(parent, name, anchor, position, {220.0f, 40.0f});
    eui::Text& value =
        Label(row, "Value", "0", Left, {0.0f, 0.0f}, {170.0f, 40.0f}, 26.0f, eui::TextAnchor::MiddleRight);
    value.SetColor(LabelWhite);
    eui::Text& mark = Label(row, "Sign", sign, Right, {0.0f, 0.0f}, {44.0f, 40.0f}, 26.0f);
    // Label() shows markup as written, so rich text has to be switched on for the sign's colour.
    mark.SetRichText(true);
    return value;
}

Object& BuildEconomyObject(Object& canvas) {
    Object& economy = canvas.GetWorld().CreateObject("Economy", &canvas.GetTransform());
    economy.AddComponent<eui::RectTransform>().Stretch();
    return economy;
}

// The child names matter: BuildShopPanel finds the camera and both spawn points by their paths
// under "ShopStage".
Object& BuildStage(World& world) {
    Object& stage = world.CreateObject("ShopStage");
    stage.GetTransform().SetPosition(StageAt);
    Object& camera = world.CreateObject("Camera", &stage.GetTransform());
    camera.AddComponent<engine::Camera>().SetFieldOfView(40.0f);
    camera.GetTransform().SetLocalPosition({0.0f, 1.3f, 5.0f});
    // LookAt is given a world position, hence the added StageAt. The camera stands at (0, -498.7,
    // 5) and aims at (0, -499.05, 0), slightly downwards, so both positions must be set before
    // this call.
    camera.GetTransform().LookAt(StageAt + engine::Vec3{0.0f, 0.95f, 0.0f});
    Object& light = world.CreateObject("Light", &stage.GetTransform());
    light.GetTransform().SetEulerAngles({40.0f, 200.0f, 0.0f});
    light.AddComponent<engine::DirectionalLight>();
    Object& item = world.CreateObject("ItemSpawn", &stage.GetTransform());
    item.GetTransform().SetLocalPosition({0.0f, 0.0f, 0.0f});
    Object& figure = world.CreateObject("FigureSpawn", &stage.GetTransform());
    // Beside the item and 0.8 further from the camera, so the figure does not stand in front of
    // it.
    figure.GetTransform().SetLocalPosition({1.45f, 0.0f, -0.8f});
    figure.GetTransform().SetLocalEulerAngles({0.0f, -20.0f, 0.0f});
    return stage;
}

void BuildShopPanel(World& world, Object& canvas, MoneyManager& money, RewardedVideoAds& video,
                    const std::shared_ptr<const ItemDatabase>& db) {
    Object& stage = BuildStage(world);
    auto& bunker = stage.AddComponent<BunkerManager>();
    bunker.itemDatabase = db;
    // Dereferenced without a check because BuildStage has just created this object; the stage must
    // therefore be built first.
    bunker.spawn = *world.FindByPath("ShopStage/FigureSpawn");

    Object& panel = Overlay(canvas, "ShopPanel", Clear);
    // The shop starts closed; the Back button below returns it to this state.
    panel.SetActive(false);
    auto& shop = panel.AddComponent<ShopManager>();
    shop.m_ItemDatabase = db;
    shop.itemSpawn = *world.FindByPath("ShopStage/ItemSpawn");
    shop.stageCamera = *world.FindByPath("ShopStage/Camera");
    // The preview camera starts switched off, and the shop keeps a reference to its object.
    world.FindByPath("ShopStage/Camera")->SetActive(false);
    shop.moneyManager = money;
    shop.bunkerManager = bunker;
    Label(panel, "Title", {"shop.title", "Shop"}, Top, {0.0f, -20.0f}, {400.0f, 50.0f}, 34.0f,
          eui::TextAnchor::MiddleCenter);
    shop.itemName = Label(panel, "ItemName", "", Top, {0.0f, -76.0f}, {520.0f, 44.0f}, 28.0f,
                          eui::TextAnchor::MiddleCenter);

    // Categories down the left side.
    Object& categories = Panel(panel, "Categories", Left, {16.0f, 0.0f}, {220.0f, 640.0f}, Shelf);
    // Buttons are 44 high and 52 apart, which leaves gaps of 8. Twelve fit: the last one ends 14 +
    // 11 * 52 + 44 = 630 below the top of the 640 high shelf.
    float y = -14.0f;
    for (int c = 0; c < db->CategoryCount(); ++c) {
        // A skipped category leaves no hole, because y moves only after a button has been made.
        if (db->FindCategory(c) == nullptr) {
            continue;
        }
        const ItemCategory& shown = db->Categories()[static_cast<std::size_t>(c)];
        auto& b = Button(categories, shown.Name(), {CategoryCaptionKey(shown), CategoryTitle(world, shown)},
                         Top, {0.0f, y}, {196.0f, 44.0f});
        // c is captured by value and is the category's index in the database, not the button's
        // position in the column.
        OnClick(b, shop, [c](ShopManager& s) { s.ChangeCategory(c); });
        y -= 52.0f;
    }

    // The wallet and the exchange down the right side.
    Object& side = Panel(panel, "Wallet", Right, {-16.0f, 0.0f}, {260.0f, 640.0f}, Shelf);
    money.UIShopDollars = Balance(side, "Dollars", DollarSign, Top, {0.0f, -20.0f});
    money.UIShopGems = Balance(side, "Gems", GemSign, Top, {0.0f, -66.0f});
    Label(side, "ExchangeTitle", {"shop.exchange", "Exchange gems"}, Top, {0.0f, -130.0f}, {240.0f, 34.0f},
          20.0f, eui::TextAnchor::MiddleCenter);
    float ey = -172.0f;
    for (std::int32_t gems : ExchangeAmounts) {
        const std::string name = "Exchange" + std::to_string(gems);
        // The caption is computed from DollarsPerGem, but the click passes the gem amount, so
        // BuyDollars must be given gems and not dollars.
        auto& b =
            Button(side, name, std::to_string(gems) + "ſ → " + std::to_string(gems * DollarsPerGem) + "$",
                   Top, {0.0f, ey}, {220.0f, 46.0f});
        OnClick(b, money, [gems](MoneyManager& m) { m.BuyDollars(gems); });
        ey -= 56.0f;
    }
    // The 50 in this caption is fixed text that matches the default of videoAdReward. A changed
    // reward needs a changed caption here, in the main menu's button and in the translations.
    auto& watch = Button(side, "WatchVideo", {"shop.watch_video", "Watch a video: +50$"}, Bottom,
                         {0.0f, 90.0f}, {230.0f, 50.0f});
    OnClick(watch, video, [](RewardedVideoAds& v) { v.WatchVideo(); });
    auto& back = Button(side, "Back", {"shop.back", "Back"}, Bottom, {0.0f, 24.0f}, {230.0f, 50.0f});
    // These handlers only show or hide objects, and SetShown checks that its object still exists,
    // so they are subscribed directly without an owning component.
    back.OnClick().Subscribe(SetShown(panel, false));
    if (engine::Transform* menu = canvas.GetTransform().Find("MainMenu")) {
        back.OnClick().Subscribe(SetShown(menu->GetObject(), true));
    }

    // Browsing and buying under the preview.
    auto& prev = Button(panel, "Prev", "<", Bottom, {-230.0f, 40.0f}, {70.0f, 60.0f}, {}, 30.0f);
    auto& next = Button(panel, "Next", ">", Bottom, {230.0f, 40.0f}, {70.0f, 60.0f}, {}, 30.0f);
    OnClick(prev, shop, [](ShopManager& s) { s.DisplayPrevItem(); });
    OnClick(next, shop, [](ShopManager& s) { s.DisplayNextItem(); });
    shop.browseButtons = {prev.GetObject(), next.GetObject()};
    // Buy, Select and Selected share one position and size. They are alternatives for the same
    // slot, so only one should be visible at a time. The caption is empty here because the price
    // goes into it.
    auto& buy = Button(panel, "Buy", "", Bottom, {0.0f, 40.0f}, {300.0f, 60.0f}, {}, 26.0f);
    OnClick(buy, shop, [](ShopManager& s) { s.BuyItem(); });
    // Relies on Button() placing the background image on the button's own object.
    shop.buttonBuy = *buy.GetObject().GetComponent<eui::Image>();
    eui::Text* price = ButtonText(buy);
    price->SetRichText(true);
    shop.priceText = *price;
    auto& select =
        Button(panel, "Select", {"shop.select", "Select"}, Bottom, {0.0f, 40.0f}, {300.0f, 60.0f}, {}, 26.0f);
    OnClick(select, shop, [](ShopManager& s) { s.SelectItem(); });
    shop.buttonSelect = select.GetObject();
    Object& selected = Panel(panel, "Selected", Bottom, {0.0f, 40.0f}, {300.0f, 60.0f}, Selected);
    Label(selected, "Text", {"shop.owned", "Owned"}, Centre, {0.0f, 0.0f}, {300.0f, 60.0f}, 26.0f,
          eui::TextAnchor::MiddleCenter);
    shop.selectedIcon = selected;
}

void BuildMainMenuWallet(Object& canvas, MoneyManager& money, RewardedVideoAds& video) {
    // Without a main menu the wallet's references stay empty, while the shop's own balance labels
    // are still built afterwards.
    engine::Transform* menu = canvas.GetTransform().Find("MainMenu");
    if (menu == nullptr) {
        canvas.GetWorld().GetLog().Warning("No main menu for the wallet labels");
        return;
    }
    Object& panel = menu->GetObject();
    Object& wallet = Node(panel, "Wallet", TopLeft, {20.0f, -20.0f}, {240.0f, 100.0f});
    money.UIDollars = Balance(wallet, "Dollars", DollarSign, TopLeft, {0.0f, 0.0f});
    money.UIGems = Balance(wallet, "Gems", GemSign, TopLeft, {0.0f, -46.0f});
    // The wallet node ends 120 below the top edge, so the button starts 4 below it.
    auto& watch = Button(panel, "WatchVideo", {"shop.watch_video", "Watch a video: +50$"}, TopLeft,
                         {20.0f, -124.0f}, {230.0f, 46.0f});
    OnClick(watch, video, [](RewardedVideoAds& v) { v.WatchVideo(); });
}

void BuildNpaToggle(Object& canvas, InterstitialAds& interstitial) {
    engine::Transform* settings = canvas.GetTransform().Find("SettingsPanel");
    // npaToggle then stays empty, which InterstitialAds checks for before each use.
    if (settings == nullptr) {
        return;
    }
    Object& panel = settings->GetObject();
    // In the settings' column, under the microphone row.
    Object& box = Panel(panel, "ShowNpa", Top, {-160.0f, -520.0f}, {40.0f, 40.0f}, Palette::Track);
    auto& toggle = box.AddComponent<eui::Toggle>();
    // The anchor is also the pivot, so the label spans -460 to -200 and the box -180 to -140, a
    // gap of 20. The kit's Toggle() would put the label on the right instead.
    Label(panel, "ShowNpaLabel", {"settings.personalised_ads", "Personalised adverts"}, Top,
          {-330.0f, -520.0f}, {260.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleRight);
    // InterstitialAds::OnStart reads this reference to set the initial tick, so it must be
    // assigned before that runs.
    interstitial.npaToggle = toggle;
    // The new value is ignored because SetShowNPA reads the toggle itself.
    Bind(toggle, &eui::Toggle::OnValueChanged, interstitial,
         [](InterstitialAds& a, bool) { a.SetShowNPA(); });
}

// Only lobby components that already exist get the callback, so the lobby has to be built before
// this runs. The callback looks up the interstitial on each call instead of holding a reference to
// it.
void WireLobby(World& world) {
    const auto show = [&world] { InterstitialAds::ShowAdvertisement(world); };
    for (LobbyManager* lobby : world.FindObjectsOfType<LobbyManager>(true)) {
        lobby->requestInterstitial = show;
    }
    for (LobbyCreateRoom* create : world.FindObjectsOfType<LobbyCreateRoom>(true)) {
        create->requestInterstitial = show;
    }
}

void BuildMenuEconomy(World& world, Object& canvas) {
    const std::shared_ptr<const ItemDatabase> db = ItemDatabase::Of(world);
    Object& economy = BuildEconomyObject(canvas);
    auto& money = economy.AddComponent<MoneyManager>();
    auto& video = economy.AddComponent<RewardedVideoAds>();
    video.moneyManager = money;
    // Without a message box the video still runs and pays; End then skips its message.
    if (Object* box = world.FindByPath("MenuCanvas/MessageBox")) {
        video.message = engine::Ref<Message>(box->GetComponent<Message>());
    }
    if (engine::Transform* loading = canvas.GetTransform().Find("Loading")) {
        video.loading = loading->GetObject();
    }
    auto& interstitial = economy.AddComponent<InterstitialAds>();
    economy.AddComponent<WelcomeGift>().moneyManager = money;
    BuildMainMenuWallet(canvas, money, video);
    BuildShopPanel(world, canvas, money, video, db);
    BuildNpaToggle(canvas, interstitial);
    WireLobby(world);
}

void BuildRoomIncome(World& world) {
    // A scene without a "RoomCanvas" gets no income. The canvas must already exist when the
    // scene's load is announced.
    Object* canvas = world.FindByPath("RoomCanvas");
    if (canvas == nullptr) {
        return;
    }
    Object& wallet = Panel(*canvas, "Wallet", TopRight, {-180.0f, -16.0f}, {200.0f, 46.0f}, {0, 0, 0, 0.35f});
    // The 220 wide row starts at -10 in a 200 wide panel, so it overhangs by 10 on both sides.
    eui::Text& dollars = Balance(wallet, "Dollars", DollarSign, Left, {-10.0f, 0.0f});
    auto& earn = wallet.AddComponent<EarnMoney>();
    earn.UIDollars = dollars;
    // Stored as a function and not called here: every payment builds a fresh popup, parented to
    // the dollar label.
    earn.earnedTemplate = BuildEarnedPopup;
}

}  // namespace

void RegisterEconomy(World& world) {
    // Installed first because BuildMenuEconomy takes the item database from the world.
    InstallItemCatalogue(world);
    GetMenuPanels(world).Add("Economy", BuildMenuEconomy);
    world.Scenes().SceneLoaded().Subscribe([&world](int buildIndex, const std::string&) {
        // Scene 0 is left out; every other index is tried, and BuildRoomIncome decides by the
        // canvas whether there is anything to build.
        if (buildIndex != 0) {
            BuildRoomIncome(world);
        }
    });
}

}  // namespace game
