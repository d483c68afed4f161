-- Shared by the Ardour session scripts (loaded with dofile): start the dummy
-- backend, render a range of a track through its plug-in, and write a render
-- to a raw file the comparison script reads.

local M = {}

function M.say(...)
  print(...)
  io.stdout:flush()
end

-- The dummy backend with the given input signal; false when Ardour has no
-- such backend or it does not start.
function M.start_engine(device)
  local be = AudioEngine:set_backend("None (Dummy)", "", "")
  if be == nil or be:isnil() then
    return false
  end
  be:set_device_name(device)
  AudioEngine:set_sample_rate(48000)
  AudioEngine:set_buffer_size(1024)
  return AudioEngine:start(false) == 0
end

function M.the_track()
  local found
  for t in Session:get_tracks():iter() do
    assert(found == nil, "the session has more than one track")
    found = t:to_track()
  end
  assert(found and not found:isnil(), "the session has no track")
  return found
end

-- The first plug-in of the track, checked to be the class under test and a
-- loaded plug-in (not a placeholder for one Ardour failed to load).
function M.the_plugin(track, class)
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "the track has no plug-in")
  local insert = proc:to_insert()
  assert(not insert:isnil(), "the track's first plug-in is not a plug-in insert")
  local plugin = insert:plugin(0)
  assert(not plugin:isnil(), "no plug-in in the insert")
  assert(plugin:name() == class,
         "the track's plug-in is \"" .. plugin:name() .. "\", want \"" .. class .. "\"")
  assert(proc:active(), "the plug-in is not active")
  return proc
end

function M.print_parameters(label, proc)
  local plugin = proc:to_insert():plugin(0)
  local parts = {}
  for j = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then
      local v = ARDOUR.LuaAPI.get_processor_param(proc, j, true)
      parts[#parts + 1] = string.format("%s=%.9g", plugin:parameter_label(j), v)
    end
  end
  M.say(label .. ": " .. table.concat(parts, " "))
end

-- The one recorded region on the track.
function M.the_region(track)
  local found
  for r in track:playlist():region_list():iter() do
    assert(found == nil, "the track has more than one region")
    found = r
  end
  assert(found, "the track has no region")
  return found
end

-- Reads every channel of a region's audio into Lua arrays.
function M.read_region(region)
  local rd = region:to_audioregion():to_readable()
  local mem = ARDOUR.DSP.DspShm(8192)
  local length = rd:readable_length()
  local channels = {}
  for c = 0, rd:n_channels() - 1 do
    local out = {}
    local pos = 0
    while pos < length do
      local n = rd:read(mem:to_float(0), pos, 8192, c)
      assert(n > 0, "short read of a region")
      local d = mem:to_float(0):array()
      for i = 1, n do
        out[pos + i] = d[i]
      end
      pos = pos + n
    end
    channels[c + 1] = out
  end
  return channels, length
end

-- Bounces [start, start + length) of the track through its processors up to
-- and including the plug-in: what the plug-in puts out for the playlist's
-- audio in that range.
function M.render(track, proc, start, length, name)
  local region = track:bounce_range(start, start + length, ARDOUR.InterThreadInfo(), proc, true, name)
  assert(not region:isnil(), "the bounce of " .. name .. " made no region")
  local channels, got = M.read_region(region)
  assert(got == length, string.format("the bounce of %s has %d samples, want %d", name, got, length))
  assert(#channels == 2, string.format("the bounce of %s has %d channels, want 2", name, #channels))
  return channels
end

-- Raw file: channel count and length (int32 little-endian), then each
-- channel's samples as float32 little-endian. The bounce is stored as float,
-- so this holds the render bit for bit.
function M.write_raw(path, channels, length)
  local f = assert(io.open(path, "wb"))
  f:write(string.pack("<i4i4", #channels, length))
  for _, ch in ipairs(channels) do
    local i = 1
    while i <= length do
      local last = math.min(i + 4095, length)
      local block = {}
      for k = i, last do
        block[#block + 1] = string.pack("<f", ch[k])
      end
      f:write(table.concat(block))
      i = last + 1
    end
  end
  f:close()
end

return M
