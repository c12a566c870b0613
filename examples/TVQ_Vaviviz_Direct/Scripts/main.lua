-- TVQ_Vaviviz_Direct: the Lua half of TVQ Vaviviz.
--
-- The native module (Mods/TVQ Vaviviz/dlls/main.dll) puts the table TVQExchangeNative into this
-- mod's Lua state before this script runs. This script sends the module the three tables below
-- and offers graded purchases, price and grade previews and a status report through the global
-- TVQVavivizDirect.
--
-- Threads: the loader runs this script on its own update thread, where the module refuses every
-- function that acts on the game. Call TVQVavivizDirect's functions from the game thread only:
-- inside ExecuteInGameThread(function() ... end) or a hook callback (RegisterHook), as the
-- start below does.
--
-- Edit the tables to your liking. Names are the game's item template names. A name the game has
-- not loaded makes its whole table refuse to load; the refusal is printed by the start below.

local Settings = {
  -- Exchange items you may buy at a chosen grade (0 to 5): template name -> grades.
  exchange = {
    Stillsuit_Mk5 = { 1, 2, 3, 4, 5 },
    Combat_Knife = { 0, 1, 2 },
  },

  -- What an item is worth to you: whole Solaris per unit, 1 to 2147483647. When you sell at one
  -- of the five merchants (TradingPost_Vendor1 to 4, Exchange_Replacement_Vendor), the module
  -- raises the merchant's offer to at least half of the larger of this and the merchant's own unit
  -- ask, rounded up, per unit sold, before the buy-back factor below.
  referencePrices = {
    Spice_Melange = 120,
    Plastanium_Ingot = 300,
    Water_Flask = 40,
  },

  -- Price factors at those five merchants, 0.000001 to 1000000000. ask: what they ask per unit;
  -- buyBack: what they pay you. askPrice and buyBackPrice, when given (whole Solaris, 0 to
  -- 1000000000, 0 meaning none), replace the merchant's own unit price before the factor.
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

-- Decimal text the module accepts (digits and one point, no sign, no exponent) that reads back as
-- exactly `number`, whatever the C locale's decimal point. Numbers it cannot express are an error.
local function decimal(number)
  if type(number) ~= "number" or number ~= number or number < 0 or number == math.huge then
    error("a factor must be a finite number of at least 0, not " .. tostring(number), 2)
  end
  local localePoint = string.format("%.1f", 0.5):sub(2, 2)
  for precision = 0, 16 do
    local first, rest, exponent = string.format("%." .. precision .. "e", number)
      :gsub("%" .. localePoint, "."):match("^(%d)%.?(%d*)e([-+]%d+)$")
    local digits, before = first .. rest, tonumber(exponent) + 1
    local text
    if before <= 0 then
      text = "0." .. string.rep("0", -before) .. digits
    elseif before >= #digits then
      text = digits .. string.rep("0", before - #digits)
    else
      text = digits:sub(1, before) .. "." .. digits:sub(before + 1)
    end
    if tonumber(text) == number then return text end
  end
  error("a factor cannot be written as a decimal: " .. tostring(number), 2)
end

-- A whole number as digits; anything else is an error rather than a silent 0.
local function whole(number)
  local integer = math.tointeger(number)
  if integer == nil or integer < 0 then error("a price must be a whole number of at least 0, not " .. tostring(number), 2) end
  return string.format("%d", integer)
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
      whole(item.askPrice or 0), whole(item.buyBackPrice or 0) }, ":")
  end
  return table.concat(rows, "\n")
end

Direct.decimal = decimal

-- Activates the module and sends it the three tables. true, or false and the first refusal.
-- Game thread only.
function Direct.start()
  local N = native()
  local ok, why = N.activate()
  if not ok then return false, why end
  local made, texts = pcall(function()
    return { Direct.catalog_text(Settings.exchange), Direct.prices_text(Settings.referencePrices),
      Direct.policy_text(Settings.defaultFactors, Settings.itemFactors) }
  end)
  if not made then return false, texts end
  local steps = { N.configureCatalog, N.configurePrices, N.configurePolicy }
  for index, configure in ipairs(steps) do
    ok, why = configure(texts[index])
    if not ok then return false, why end
  end
  return true
end

-- Buys one Exchange item at a grade: arms the module's purchase scope, lets `purchase` make the
-- game run its own purchase, then closes the scope. The purchase must happen within two seconds,
-- on the game thread, inside the same action or hook callback as this call.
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

-- Puts back every price and grade the module wrote into previews that still show it; the number
-- put back. Call it when the shop closes: the module restores previews by itself only when it is
-- unloaded on the game thread, or while the game thread is inside one of its hooks.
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

-- Start on the game thread, once the loader's next ProcessEvent runs there.
if type(ExecuteInGameThread) == "function" then
  ExecuteInGameThread(function()
    local ok, why = Direct.start()
    print("[TVQ_Vaviviz_Direct] " .. (ok and "ready" or ("not started: " .. tostring(why))) .. "\n")
  end)
end

return Direct
