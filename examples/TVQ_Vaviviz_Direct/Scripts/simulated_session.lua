-- The simulated session's driver: plays one game session with the companion mod (main.lua, run
-- before this by the loader) and checks that everything happened as expected. It runs only in
-- the simulated session (tools/run-main.sh), never in the game: the player installs main.lua.
--
-- TVQExchangeNative is the table the native module built in this interpreter; TVQVavivizDirect
-- is the companion mod; TVQSimulatedGame asks the simulated game itself to act (buy, sell, open
-- a preview) and to report (funds, stock, previews, native.log). The game requests are not part
-- of the module's interface. Returns 0 when every check passed.

local N = TVQExchangeNative
local Mod = TVQVavivizDirect
local Game = TVQSimulatedGame
io.stdout:setvbuf("line")

local passed, failed = 0, 0

local function check(ok, label, detail)
  if ok then passed = passed + 1 else failed = failed + 1 end
  print(string.format("  [%s] %s%s", ok and " ok " or "FAIL", label, detail and (": " .. detail) or ""))
  return ok
end

local function show(value)
  if type(value) ~= "table" then return tostring(value) end
  local keys = {}
  for key in pairs(value) do keys[#keys + 1] = tostring(key) end
  table.sort(keys)
  local parts = {}
  for _, key in ipairs(keys) do parts[#parts + 1] = key .. "=" .. show(value[key]) end
  return "{" .. table.concat(parts, ", ") .. "}"
end

local function log_has(text)
  return Game.native_log():find(text, 1, true) ~= nil
end

local function section(title)
  print("")
  print(title)
end

local EXCHANGE = "Exchange_Replacement_Vendor"
local MERCHANT = "TradingPost_Vendor1"
local settings = Mod.settings

print("TVQ Vaviviz simulated session: the game is sim.exe under Wine, the companion mod runs in " .. _VERSION)

section("Registration")
check(type(N) == "table" and N.capabilities == TVQExchangeNativeCapabilities,
  "TVQExchangeNative was built in this interpreter by the module's own chunk")
local functions = 0
for _, value in pairs(N) do if type(value) == "function" then functions = functions + 1 end end
check(functions == 13, "it holds the thirteen native functions", tostring(functions))
check(log_has("TVQ Vaviviz Lua bridge registered"), "native.log records the registration")

section("Activation and configuration")
local features = N.features()
check(type(features) == "table" and features.all == true and features.sales == true,
  "features: every option selected", show(features))
local started, why = Mod.start()
check(started, "activate, then configureCatalog, configurePrices and configurePolicy", why or "accepted")
local caps = N.capabilities()
check(caps.grade and caps.priceFloor and caps.gameReady, "capabilities after activation", caps.reason)
local refused, message = N.configureCatalog("Not_A_Loaded_Template:7")
check(refused == false and message == "An Exchange catalog template is not loaded.",
  "a catalog naming an unknown template is refused as a whole", message)

local me = Game.player()

section("Graded purchase at the Exchange")
local template, grade = "Stillsuit_Mk5", 4
local price = Game.unit_price(template)
local funds, stock = Game.funds(), Game.stock(EXCHANGE, template)
local grants = Game.grant_count()
local bought, reason = Mod.buy_at_grade(me, template, grade, function() Game.buy(EXCHANGE, template, 1) end)
local item = Game.last_item() or {}
check(bought == true, "beginPurchase, the game's purchase, endPurchase", reason or "granted")
check(Game.grant_count() == grants + 1 and item.template == template and item.grade == grade,
  "the item arrived at the chosen grade", show(item))
check(Game.funds() == funds - price and Game.stock(EXCHANGE, template) == stock - 1,
  "funds and stock changed", string.format("funds %d -> %d, stock %d -> %d", funds, Game.funds(), stock,
    Game.stock(EXCHANGE, template)))

section("Purchase without a grade scope")
funds, stock, grants = Game.funds(), Game.stock(EXCHANGE, template), Game.grant_count()
Game.buy(EXCHANGE, template, 1)
check(Game.funds() == funds and Game.stock(EXCHANGE, template) == stock and Game.grant_count() == grants,
  "refused before funds or stock changed", string.format("funds %d, stock %d", Game.funds(), stock))
check(log_has("managed purchase rejected before funds or stock changes"), "native.log says why")
local token, refusal = N.beginPurchase(me, "Combat_Knife", 5)
check(token == nil and refusal == "This template grade is not in the active Exchange catalog.",
  "a grade the catalog does not offer is refused at beginPurchase", refusal)

section("Sale at a merchant")
local goods, quantity = "Spice_Melange", 10
Game.buy("TradingPost_Vendor2", goods, quantity)
local got = Game.last_item() or {}
check(got.template == goods and got.quantity == quantity, "bought a stack to sell (not an Exchange item: no scope needed)",
  show(got))
local ask = Game.unit_price(goods)
local reference = settings.referencePrices[goods]
local floor = quantity * ((math.max(ask, reference) + 1) // 2)
local before = N.capabilities()
local paid = Game.sell(MERCHANT, goods, quantity)
local after = N.capabilities()
check(paid == floor and after.lastBefore < floor, "the merchant pays the fair floor",
  string.format("game offered %d, paid %s = %d x ceil(max(ask %d, reference %d) / 2)", after.lastBefore,
    tostring(paid), quantity, ask, reference))
check(after.quoteCalls == before.quoteCalls + 1 and after.eligibleQuotes == before.eligibleQuotes + 1 and
  after.floorsRaised == before.floorsRaised + 1, "the quote was counted",
  string.format("quoteCalls %d, eligibleQuotes %d, floorsRaised %d", after.quoteCalls, after.eligibleQuotes,
    after.floorsRaised))

section("Shop previews")
local SHOP, offered = "TradingPost_Vendor4", "Combat_Knife"
local preview = Game.open_preview(SHOP, offered)
local shown = Game.preview(preview)
local described = Mod.describe(preview)
check(type(described) == "table" and described.id == offered and described.price == shown.price and
  described.quality == shown.grade, "describe reads the preview", show(described))
local factor = settings.itemFactors[offered].ask
local custom = math.ceil(Game.unit_price(offered) * factor)
check(Mod.show_custom_price(preview, me, SHOP) == true and Game.preview(preview).price == custom,
  "custom buy price shown", string.format("%d -> %d (x%s)", shown.price, Game.preview(preview).price, factor))
check(Mod.show_grade(preview, 4) == true and Game.preview(preview).grade == 4,
  "custom grade shown", string.format("grade %d -> %d", shown.grade, Game.preview(preview).grade))
local restored = Mod.restore_previews()
local now = Game.preview(preview)
check(restored == 2 and now.price == shown.price and now.grade == shown.grade,
  "restorePreviewGrades put both back", string.format("%s values, price %d, grade %d", tostring(restored), now.price,
    now.grade))
check(Mod.window_mode(Game.merchant_window("sell")) == "sell" and Mod.window_mode(Game.merchant_window("buy")) == "buy",
  "windowMode reads the merchant window")

section("Capabilities")
caps = Mod.status()
check(caps.schema == 1 and caps.describe and caps.write and caps.lastUnitAsk == ask and caps.lastQuantity == quantity,
  "capabilities with its counters", show(caps))

section("Teardown")
Mod.show_grade(preview, 5)
Game.uninstall()
now = Game.preview(preview)
check(now.grade == shown.grade, "uninstall_mod put the shown grade back", string.format("grade %d", now.grade))
local log = Game.native_log()
check(log:match("uninstalled%s*$") ~= nil, "native.log ends with \"uninstalled\"")
caps = N.capabilities()
check(caps.gameReady == false and caps.grade == false, "nothing is live after teardown", show(caps))

print("")
print(string.format("%d checks passed, %d failed", passed, failed))
return failed == 0 and 0 or 1
