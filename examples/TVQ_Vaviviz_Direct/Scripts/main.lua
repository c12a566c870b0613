-- TVQ_Vaviviz_Direct: the Lua half of TVQ Vaviviz.
--
-- The native module (Mods/TVQ Vaviviz/dlls/main.dll) puts the table TVQExchangeNative into this
-- mod's Lua state before this script runs. This script sends the module the three tables below
-- and offers graded purchases, price and grade previews and a status report through the global
-- TVQVavivizDirect, for the game's shop hooks to call. Everything must run on the game thread.
--
-- Edit the tables to your liking. Names are the game's item template names; one that the game
-- has not loaded makes its whole table refuse to load (see Mods/TVQ Vaviviz/dlls/native.log).

local Settings = {
  -- Exchange items you may buy at a chosen grade (0 to 5): template name -> grades.
  exchange = {
    Stillsuit_Mk5 = { 1, 2, 3, 4, 5 },
    Combat_Knife = { 0, 1, 2 },
  },

  -- What an item is worth to you, in Solaris per unit. A merchant pays you at least half of
  -- the larger of this and its own unit ask, per unit sold.
  referencePrices = {
    Spice_Melange = 120,
    Plastanium_Ingot = 300,
    Water_Flask = 40,
  },

  -- Price factors. ask: what merchants ask per unit; buyBack: what they pay you. askPrice and
  -- buyBackPrice, when given, fix the unit price before the factor.
  defaultFactors = { ask = 1.0, buyBack = 1.0 },
  itemFactors = {
    Combat_Knife = { ask = 1.25, buyBack = 1.0 },
  },
}

local Direct = { settings = Settings }

local function native()
  local table = TVQExchangeNative
  if type(table) ~= "table" then error("TVQExchangeNative is missing: is the TVQ Vaviviz native mod enabled?", 2) end
  return table
end

local function sorted_keys(map)
  local keys = {}
  for key in pairs(map) do keys[#keys + 1] = key end
  table.sort(keys)
  return keys
end

-- Decimal text the module accepts: digits and one point, no exponent.
local function decimal(number)
  local text = string.format("%.6f", number):gsub("0+$", ""):gsub("%.$", ".0")
  return text
end

local function whole(number)
  return string.format("%d", math.tointeger(number or 0) or 0)
end

-- "NAME:MASK" rows, bit g of MASK set for grade g.
function Direct.catalog_text(exchange)
  local rows = {}
  for _, name in ipairs(sorted_keys(exchange)) do
    local mask = 0
    for _, grade in ipairs(exchange[name]) do mask = mask | (1 << grade) end
    rows[#rows + 1] = name .. ":" .. mask
  end
  return table.concat(rows, "\n")
end

-- "NAME:PRICE" rows.
function Direct.prices_text(prices)
  local rows = {}
  for _, name in ipairs(sorted_keys(prices)) do rows[#rows + 1] = name .. ":" .. whole(prices[name]) end
  return table.concat(rows, "\n")
end

-- "NAME:ask:buyBack:askPrice:buyBackPrice" rows and the default row "*".
function Direct.policy_text(defaults, items)
  local rows = { "*:" .. decimal(defaults.ask) .. ":" .. decimal(defaults.buyBack) .. ":0:0" }
  for _, name in ipairs(sorted_keys(items)) do
    local item = items[name]
    rows[#rows + 1] = table.concat({ name, decimal(item.ask or 1), decimal(item.buyBack or 1),
      whole(item.askPrice), whole(item.buyBackPrice) }, ":")
  end
  return table.concat(rows, "\n")
end

-- Activates the module and sends it the three tables. true, or false and the first refusal.
function Direct.start()
  local N = native()
  local ok, why = N.activate()
  if not ok then return false, why end
  local steps = {
    { N.configureCatalog, Direct.catalog_text(Settings.exchange) },
    { N.configurePrices, Direct.prices_text(Settings.referencePrices) },
    { N.configurePolicy, Direct.policy_text(Settings.defaultFactors, Settings.itemFactors) },
  }
  for _, step in ipairs(steps) do
    ok, why = step[1](step[2])
    if not ok then return false, why end
  end
  return true
end

-- Buys one Exchange item at a grade: arms the module's purchase scope, lets `purchase` make the
-- game run its own purchase (within two seconds), then closes the scope.
-- true when the game granted the item; nil and the reason otherwise.
function Direct.buy_at_grade(character, template, grade, purchase)
  local N = native()
  local token, why = N.beginPurchase(character, template, grade)
  if not token then return nil, why end
  local ran, problem = pcall(purchase)
  local granted, reason = N.endPurchase(token)
  if not ran then return nil, problem end
  if not granted then return nil, reason end
  return true
end

-- What a shop entry sells: a table with id, quality, price, currentStock, ... or nil and why.
function Direct.describe(preview)
  return native().describe(preview)
end

-- Shows the customised unit price in a shop preview at one of the five merchants.
-- true when the preview changed, false when there was nothing to change, or false and why.
function Direct.show_custom_price(preview, character, merchant)
  return native().previewBuyPrice(preview, character, merchant)
end

-- Shows a grade in a shop preview (and so in the item it previews).
function Direct.show_grade(preview, grade)
  return native().setPreviewGrade(preview, grade)
end

-- Puts back every price and grade the module wrote into previews; the number put back.
function Direct.restore_previews()
  return native().restorePreviewGrades()
end

-- "buy" or "sell" for a live merchant window.
function Direct.window_mode(window)
  return native().windowMode(window)
end

-- What is live now, with the merchant statistics.
function Direct.status()
  return native().capabilities()
end

TVQVavivizDirect = Direct

-- In the game, start once the game thread runs. A host that drives the game itself calls
-- TVQVavivizDirect.start() when it is ready.
if type(ExecuteInGameThread) == "function" then
  ExecuteInGameThread(function()
    local ok, why = Direct.start()
    print("[TVQ_Vaviviz_Direct] " .. (ok and "ready" or ("not started: " .. tostring(why))) .. "\n")
  end)
end

return Direct
