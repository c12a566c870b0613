-- The simulated session's driver: plays one game session with the companion mod (main.lua, run
-- before this by the loader) and checks that everything happened as expected. It runs only in
-- the simulated session (tools/run-main.sh), never in the game: the player installs main.lua.
--
-- Threads are the loader's: this script, like main.lua, runs on the loader's update thread, where
-- the module refuses to act on the game. Everything that acts goes through ExecuteInGameThread and
-- runs on the game thread when the game next calls ProcessEvent (TVQSimulatedGame.tick(), or any
-- game action). TVQSimulatedLoader.mod_globals() is the companion mod's state (TVQExchangeNative,
-- TVQVavivizDirect), which a hot reload replaces; TVQSimulatedGame asks the simulated game to act
-- (buy, sell, open a preview), to report (funds, stock, previews, native.log) and the loader to
-- reload the mods. None of these requests is part of the module's interface. Returns 0 when every
-- check passed.

local Game = TVQSimulatedGame
local Loader = TVQSimulatedLoader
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

-- Runs fn on the game thread, as a Lua mod does: ExecuteInGameThread, then the game's next
-- ProcessEvent. Returns what fn returned.
local function in_game(fn)
  local results
  ExecuteInGameThread(function() results = table.pack(fn()) end)
  Game.tick()
  if not results then error("the game-thread action did not run", 2) end
  return table.unpack(results, 1, results.n)
end

-- The module names the loader build it found before anything else; the session's game folder may
-- hold any generation's loader (TVQ_LOADER_GENERATION names the one expected).
section("Loader")
local expected_loader = os.getenv("TVQ_LOADER_GENERATION")
local found_loader = Game.native_log():match("loader interface: ([^\r\n]*)")
check(found_loader ~= nil and (expected_loader == nil or found_loader:find(expected_loader .. " (", 1, true) == 1),
  "native.log names the loader build found", found_loader)
check(not log_has("did not start"), "the module started with it")

-- Lines about the loader, which a reload writes again, are not part of the order checked below.
local function without_loader_lines(log)
  return (log:gsub("%[TVQ Vaviviz native%] loader [^\n]*\n", ""))
end

local N, Mod
local function take_mod_state()
  local mod = Loader.mod_globals()
  N, Mod = mod.TVQExchangeNative, mod.TVQVavivizDirect
end
take_mod_state()

local EXCHANGE = "Exchange_Replacement_Vendor"
local MERCHANT = "TradingPost_Vendor1"
local settings = Mod.settings

print("TVQ Vaviviz simulated session: the game is sim.exe under Wine, the companion mod runs in " .. _VERSION)

section("Threads")
local direct, directWhy = N.activate()
check(direct == nil and directWhy == "Native merchant activation requires the game thread.",
  "called from the update thread, where main.lua runs, the module refuses to act", directWhy)
check(N.capabilities().grade == false, "main.lua's start waits in the loader's ExecuteInGameThread queue")
Game.tick()
local live = in_game(N.capabilities)
check(live.grade and live.priceFloor and live.gameReady,
  "the game's next ProcessEvent ran it on the game thread: activated and configured", live.reason)

section("Registration")
check(type(N) == "table" and N.capabilities == Loader.mod_globals().TVQExchangeNativeCapabilities,
  "TVQExchangeNative was built in this interpreter by the module's own chunk")
local functions = 0
for _, value in pairs(N) do if type(value) == "function" then functions = functions + 1 end end
check(functions == 13, "it holds the thirteen native functions", tostring(functions))
check(log_has("TVQ Vaviviz Lua bridge registered"), "native.log records the registration")

section("Activation and configuration")
local features = in_game(N.features)
check(type(features) == "table" and features.all == true and features.sales == true,
  "features: every option selected", show(features))
local started, why = in_game(Mod.start)
check(started, "activate, then configureCatalog, configurePrices and configurePolicy (again)", why or "accepted")
local refused, message = in_game(function() return N.configureCatalog("Not_A_Loaded_Template:7") end)
check(refused == false and message == "An Exchange catalog template is not loaded.",
  "a catalog naming an unknown template is refused as a whole", message)
local policy = Mod.policy_text({ ask = 1, buyBack = 1 }, { Combat_Knife = { ask = 1.2345674, buyBack = 0.000001 } })
check(policy == "*:1:1:0:0\nCombat_Knife:1.2345674:0.000001:0:0",
  "factors are written with every digit they need and a point, never the locale's comma", (policy:gsub("\n", " | ")))

local me = Game.player()

section("Graded purchase at the Exchange")
local template, grade = "Stillsuit_Mk5", 4
local price = Game.unit_price(template)
local funds, stock = Game.funds(), Game.stock(EXCHANGE, template)
local grants = Game.grant_count()
local bought, reason = in_game(function()
  return Mod.buy_at_grade(me, template, grade, function() Game.buy(EXCHANGE, template, 1) end)
end)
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
local token, refusal = in_game(function() return N.beginPurchase(me, "Combat_Knife", 5) end)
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
local before = in_game(N.capabilities)
local paid = Game.sell(MERCHANT, goods, quantity)
local after = in_game(N.capabilities)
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
local described = in_game(function() return Mod.describe(preview) end)
check(type(described) == "table" and described.id == offered and described.price == shown.price and
  described.quality == shown.grade, "describe reads the preview", show(described))
local factor = settings.itemFactors[offered].ask
local custom = math.ceil(Game.unit_price(offered) * factor)
check(in_game(function() return Mod.show_custom_price(preview, me, SHOP) end) == true and
  Game.preview(preview).price == custom,
  "custom buy price shown", string.format("%d -> %d (x%s)", shown.price, Game.preview(preview).price, factor))
check(in_game(function() return Mod.show_grade(preview, 4) end) == true and Game.preview(preview).grade == 4,
  "custom grade shown", string.format("grade %d -> %d", shown.grade, Game.preview(preview).grade))
local restored = in_game(Mod.restore_previews)
local now = Game.preview(preview)
check(restored == 2 and now.price == shown.price and now.grade == shown.grade,
  "restorePreviewGrades put both back", string.format("%s values, price %d, grade %d", tostring(restored), now.price,
    now.grade))
local sellWindow, buyWindow = Game.merchant_window("sell"), nil
local sellMode = in_game(function() return Mod.window_mode(sellWindow) end)
buyWindow = Game.merchant_window("buy")
local buyMode = in_game(function() return Mod.window_mode(buyWindow) end)
check(sellMode == "sell" and buyMode == "buy",
  "windowMode reads the merchant window")

section("Capabilities")
local caps = in_game(Mod.status)
check(caps.schema == 1 and caps.describe and caps.write and caps.lastUnitAsk == ask and caps.lastQuantity == quantity,
  "capabilities with its counters", show(caps))

local LOADER_ORDER = "uninstalled\n[TVQ Vaviviz native] constructed; independent native Vaviviz\n" ..
  "[TVQ Vaviviz native] TVQ Vaviviz Lua bridge registered\n[TVQ Vaviviz native] Waiting for native item interfaces."

for round = 1, 2 do
  section(round == 1 and "Hot reload" or "A second hot reload")
  check(in_game(function() return Mod.show_grade(preview, 5) end) == true and in_game(Mod.restore_previews) == 1,
    "the companion mod puts its shown grade back before the mods are reloaded")
  check(Game.reload() == true, "the loader reloads on its update thread: Lua state closed, uninstall_mod, " ..
    "FreeLibrary, the DLL loaded again, start_mod, on_lua_start and main.lua, on_unreal_init")
  local log = without_loader_lines(Game.native_log():gsub("\r", ""))
  check(log:sub(-#LOADER_ORDER - 1, -2) == LOADER_ORDER, "native.log shows the teardown and the loader's order")
  check(not log:find("left as shown", 1, true), "no shop preview was left changed")
  take_mod_state()
  check(N ~= nil and Mod ~= nil, "the reloaded module registered TVQExchangeNative in the new Lua state")
  Game.tick()
  caps = in_game(N.capabilities)
  check(caps.grade and caps.priceFloor and caps.gameReady, "main.lua started the reloaded module on the game thread",
    caps.reason)
  local grants = Game.grant_count()
  bought, reason = in_game(function()
    return Mod.buy_at_grade(me, template, round, function() Game.buy(EXCHANGE, template, 1) end)
  end)
  item = Game.last_item() or {}
  check(bought == true and Game.grant_count() == grants + 1 and item.grade == round,
    "a graded purchase works after the reload", show(item))
end

print("")
print(string.format("%d checks passed, %d failed", passed, failed))
return failed == 0 and 0 or 1
