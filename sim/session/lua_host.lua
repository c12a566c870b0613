-- The loader's Lua side, run by a real Lua 5.4 interpreter beside the simulated game.
--
-- The game process (sim.exe under Wine, with the loader stand-in) owns the native functions; this
-- interpreter owns the Lua mod. They talk one message per line over two FIFOs (the message forms
-- are described in standin/ue4ss/remote_lua.hpp):
--   register NAME  -> a global NAME whose calls travel to the game process as "call NAME ..."
--   exec CHUNK     -> the chunk runs here, in this interpreter's global environment
--   start MOD      -> MODS/MOD/Scripts/main.lua runs here, as the loader starts a Lua mod
--   run ID         -> the ExecuteInGameThread action ID runs now (the game thread serves its calls)
--   close          -> the mod's state is closed (hot reload): its globals and actions are forgotten
--   serve          -> the session script runs and drives the game; "done CODE" ends the session
--
-- Usage: lua5.4 lua_host.lua TO_GAME FROM_GAME MODS_DIR SESSION_SCRIPT
local to_game_path, from_game_path, mods_dir, session_script = arg[1], arg[2], arg[3], arg[4]
if not (to_game_path and from_game_path and mods_dir and session_script) then
  io.stderr:write("usage: lua5.4 lua_host.lua TO_GAME FROM_GAME MODS_DIR SESSION_SCRIPT\n")
  os.exit(2)
end

-- The game opens its input FIFO first, so this end does too; the other order would deadlock.
local to_game = assert(io.open(to_game_path, "w"))
local from_game = assert(io.open(from_game_path, "r"))
to_game:setvbuf("no")

local MAX_DEPTH = 16

-- Text codec --------------------------------------------------------------------------------------

local function encode_text(s)
  return (s:gsub("[^\33-\36\38-\126]", function(c) return string.format("%%%02X", c:byte()) end))
end

local function decode_text(s)
  if s:find("%%%x?%X") or s:find("%%%x?$") then error("malformed escape in " .. s) end
  return (s:gsub("%%(%x%x)", function(h) return string.char(tonumber(h, 16)) end))
end

local function encode_value(v, out, depth)
  local kind = math.type(v) or type(v)
  if v == nil then out[#out + 1] = "n"
  elseif v == true then out[#out + 1] = "t"
  elseif v == false then out[#out + 1] = "f"
  elseif kind == "integer" then out[#out + 1] = "i" .. string.format("%d", v)
  elseif kind == "string" then out[#out + 1] = "s" .. encode_text(v)
  elseif kind == "table" and depth < MAX_DEPTH then
    out[#out + 1] = "{"
    for key, value in pairs(v) do
      encode_value(key, out, depth + 1)
      encode_value(value, out, depth + 1)
    end
    out[#out + 1] = "}"
  else
    -- Floats, functions, userdata and tables nested too deeply: the native side sees a value
    -- that is neither an integer nor a string.
    out[#out + 1] = "o"
  end
end

local function format_message(verb, n, ...)
  local out = { verb }
  for i = 1, n do encode_value((select(i, ...)), out, 0) end
  return table.concat(out, " ")
end

local function parse_message(line)
  local tokens = {}
  for token in (line .. " "):gmatch("([^ ]*) ") do tokens[#tokens + 1] = token end
  local pos = 2
  local function value(depth)
    local token = tokens[pos]
    pos = pos + 1
    if token == nil or token == "" then error("malformed message: " .. line) end
    local head, rest = token:sub(1, 1), token:sub(2)
    if token == "n" then return nil end
    if token == "t" then return true end
    if token == "f" then return false end
    if head == "i" and rest:match("^%-?%d+$") then return math.tointeger(tonumber(rest)) end
    if head == "s" then return decode_text(rest) end
    if token == "{" and depth < MAX_DEPTH then
      local t = {}
      while tokens[pos] ~= "}" do
        local key = value(depth + 1)
        if key == nil then error("malformed table in: " .. line) end
        t[key] = value(depth + 1)
      end
      pos = pos + 1
      return t
    end
    error("malformed token " .. token)
  end
  local values, n = {}, 0
  while pos <= #tokens do
    n = n + 1
    values[n] = value(0)
  end
  return tokens[1], values, n
end

-- The Lua mod's state -----------------------------------------------------------------------------

-- The mod's globals live in their own environment, so closing its state (a hot reload) forgets
-- them: what the native module registered, what main.lua defined, its queued actions.
local mod_env, actions, next_action

local function open_mod_state()
  mod_env = setmetatable({}, { __index = _G })
  actions, next_action = {}, 0
end
open_mod_state()

-- Link ---------------------------------------------------------------------------------------------

local function send(verb, n, ...)
  to_game:write(format_message(verb, n, ...), "\n")
end

local function receive()
  local line = from_game:read("l")
  if line == nil then
    io.stderr:write("lua_host: the simulated game closed the link\n")
    os.exit(1)
  end
  return parse_message(line)
end

local function reply_to(ok, message)
  if ok then send("ok", 0) else send("error", 1, tostring(message)) end
end

-- Commands of the loader. They can arrive at the top level or while this side waits for an
-- answer: the game thread runs a queued action while the game works on a request.
local handlers = {}

function handlers.register(name)
  if type(name) ~= "string" or not name:match("^[%a_][%w_]*$") then return false, "bad function name" end
  mod_env[name] = function(...) return TVQSimulatedLoader.request("call", name, ...) end
  return true
end

function handlers.exec(chunk)
  local compiled, problem = load(chunk, "=chunk", "t", mod_env)
  if not compiled then return false, problem end
  return pcall(compiled)
end

function handlers.start(mod)
  local path = mods_dir .. "/" .. mod .. "/Scripts/main.lua"
  local compiled, problem = loadfile(path, "t", mod_env)
  if not compiled then return false, problem end
  return pcall(compiled)
end

function handlers.run(id)
  local action = actions[id]
  actions[id] = nil
  if not action then return false, "no such action" end
  return xpcall(action, debug.traceback)
end

function handlers.close()
  open_mod_state()
  return true
end

local function handle(verb, values, n)
  local handler = handlers[verb]
  if handler then
    reply_to(handler(table.unpack(values, 1, n)))
  else
    reply_to(false, "unknown command: " .. tostring(verb))
  end
end

-- A request to the game process; its "return" values come back as results, its "error" is raised.
local function request(verb, ...)
  send(verb, select("#", ...), ...)
  while true do
    local answer, values, n = receive()
    if answer == "return" then return table.unpack(values, 1, n) end
    if answer == "error" then error(values[1] or "the game reported an error", 2) end
    handle(answer, values, n)
  end
end

-- The loader's side as the session script sees it: the mod's current globals and requests.
TVQSimulatedLoader = {
  request = request,
  mod_globals = function() return mod_env end,
}

-- The loader's ExecuteInGameThread: the action runs in the game's next ProcessEvent, on the game
-- thread.
function ExecuteInGameThread(action)
  if type(action) ~= "function" then error("ExecuteInGameThread takes a function", 2) end
  next_action = next_action + 1
  actions[next_action] = action
  request("action", next_action)
end

-- Requests to the simulated game itself. These are the session's, not the native module's: the
-- module is reached only through TVQExchangeNative.
TVQSimulatedGame = setmetatable({}, {
  __index = function(_, verb)
    return function(...) return request("game", verb, ...) end
  end,
})

-- Messages from the loader ------------------------------------------------------------------------

while true do
  local verb, values, n = receive()
  if verb == "serve" then
    local compiled, problem = loadfile(session_script, "t", _G)
    local ok, code = false, problem
    if compiled then ok, code = xpcall(compiled, debug.traceback) end
    if not ok then
      io.stderr:write("lua_host: the session script failed: ", tostring(code), "\n")
      code = 1
    end
    code = type(code) == "number" and math.tointeger(code) or 1
    send("done", 1, code)
    to_game:close()
    os.exit(code == 0 and 0 or 1)
  end
  handle(verb, values, n)
end
