-- Compares the renders of the Ardour session round trip; run by ardour7-lua
-- with no session:
--   ardour7-lua ardour_session_compare.lua OUT_DIR
-- Exits 0 when the render after reopening equals the first render to the bit
-- and silent input rendered silence; 1 otherwise.
local out = arg[1]

local function read_raw(name)
  local f = assert(io.open(out .. "/" .. name, "rb"))
  local data = f:read("a")
  f:close()
  local channels, length, pos = string.unpack("<i4i4", data)
  assert(#data == 8 + 4 * channels * length, name .. " is truncated")
  local chs = {}
  for c = 1, channels do
    local ch = {}
    for i = 1, length do
      ch[i], pos = string.unpack("<f", data, pos)
    end
    chs[c] = ch
  end
  return chs, length
end

local function db(x)
  if x == 0 then return "-inf" end
  return string.format("%+.1f", 20 * math.log(x, 10))
end

local dry, n_dry = read_raw("dry.f32")
local first, n = read_raw("first.f32")
local second, n2 = read_raw("second.f32")
local silence, n_silence = read_raw("silence.f32")
assert(n_dry == n and n2 == n and n_silence == n and #first == #second and #dry == #first)

local fail = false

-- The renders are meaningful: the recording is noise, and the plug-in
-- changed it.
local dry_sq, first_sq, wet_sq, first_peak = 0, 0, 0, 0
for c = 1, #first do
  for i = 1, n do
    dry_sq = dry_sq + dry[c][i] ^ 2
    first_sq = first_sq + first[c][i] ^ 2
    wet_sq = wet_sq + (first[c][i] - dry[c][i]) ^ 2
    first_peak = math.max(first_peak, math.abs(first[c][i]))
  end
end
print(string.format("recording: %s dBFS RMS; first render: %s dBFS RMS, peak %s dBFS; "
                    .. "plug-in's change to the recording: %s dB relative to it",
                    db(math.sqrt(dry_sq / (#dry * n))), db(math.sqrt(first_sq / (#first * n))),
                    db(first_peak), dry_sq > 0 and db(math.sqrt(wet_sq / dry_sq)) or "?"))
if dry_sq == 0 then
  print("FAIL: the recorded region is silent")
  fail = true
end
if wet_sq == 0 then
  print("FAIL: the first render equals the recording; the plug-in did not process it")
  fail = true
end

-- The render after reopening against the first render.
local max_diff, diff_sq, first_diff = 0, 0, nil
for c = 1, #first do
  for i = 1, n do
    local d = second[c][i] - first[c][i]
    if d ~= 0 and first_diff == nil then first_diff = {c - 1, i - 1} end
    max_diff = math.max(max_diff, math.abs(d))
    diff_sq = diff_sq + d * d
  end
end
if first_diff == nil then
  print("render after reopening: identical to the first render (difference -inf dB)")
else
  local rel = first_sq > 0 and db(math.sqrt(diff_sq / first_sq)) or "?"
  print(string.format("FAIL: render after reopening differs from the first render: max abs difference %.9g, "
                      .. "difference %s dB relative to the first render (RMS), first at channel %d sample %d",
                      max_diff, rel, first_diff[1], first_diff[2]))
  fail = true
end

-- Silence in, silence out, on the reopened instance. The engines keep their
-- recursions out of denormal range with an offset near 1e-24, so silence is
-- output that a 24-bit file holds as zeros: every sample below 2^-24
-- (-144.5 dBFS).
local silence_peak = 0
for c = 1, #silence do
  for i = 1, n do
    silence_peak = math.max(silence_peak, math.abs(silence[c][i]))
  end
end
if silence_peak < 2 ^ -24 then
  print(string.format("silent input after reopening: silent output (peak %s dBFS)", db(silence_peak)))
else
  print(string.format("FAIL: silent input after reopening gives output with peak %.9g (%s dBFS)",
                      silence_peak, db(silence_peak)))
  fail = true
end

os.exit(fail and 1 or 0)
