-- Step one of the Ardour session round trip, run by ardour7-lua:
--   ardour7-lua ardour_session_create.lua HELPER SESSION_DIR CLASS OUT_DIR
-- A new session on the dummy backend with one stereo track and the plug-in
-- class on it, Depth and Feedback set to 30 % from the host, 3 s of the
-- backend's white noise recorded, the recording rendered through the
-- plug-in into OUT_DIR/first.f32 (and the dry recording into OUT_DIR/dry.f32),
-- then the session saved and closed.
local helper, dir, class, out = arg[1], arg[2], arg[3], arg[4]
local H = dofile(helper)
local say = H.say
local rate = 48000

if not H.start_engine("Uniform White Noise") then
  say("SKIP: Ardour's \"None (Dummy)\" backend is not available")
  return
end
assert(create_session(dir, "roundtrip", rate), "create_session failed")
assert(Session:nominal_sample_rate() == rate, "the session does not run at 48 kHz")
assert(Session:cfg():get_native_file_data_format() == ARDOUR.SampleFormat.Float,
       "the session does not record and bounce to float files")

local tracks = Session:new_audio_track(2, 2, nil, 1, "noise", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track created")
local track = tracks:front()

local proc = ARDOUR.LuaAPI.new_plugin(Session, class, ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Ardour does not know the VST3 plug-in \"" .. class .. "\"")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in was not added to the track")
proc = H.the_plugin(track, class)

-- Ardour shows a VST 3 parameter in plain units between the values of
-- normalized 0 and 1; 30 % is normalized 0.3 of that range.
local plugin = proc:to_insert():plugin(0)
local depth, feedback
for j = 0, plugin:parameter_count() - 1 do
  local label = plugin:parameter_label(j)
  if label == "Depth" then depth = j end
  if label == "Feedback" then feedback = j end
end
assert(depth and feedback, "no Depth or Feedback parameter")
for _, j in ipairs({depth, feedback}) do
  local _, _, pd = ARDOUR.LuaAPI.plugin_automation(proc, j)
  local plain = pd.lower + 0.3 * (pd.upper - pd.lower)
  assert(ARDOUR.LuaAPI.set_processor_param(proc, j, plain), "setting parameter " .. j .. " failed")
  local got = ARDOUR.LuaAPI.get_processor_param(proc, j, true)
  assert(math.abs(got - plain) < 1e-4 * (pd.upper - pd.lower),
         string.format("parameter %d reads %.9g after setting %.9g", j, got, plain))
end
H.print_parameters("parameters set from the host", proc)

-- Record the backend's noise input on the armed track; Ardour connects the
-- new track's inputs to the backend's capture ports.
local t0 = ARDOUR.LuaAPI.monotonic_time()
local function waited() return (ARDOUR.LuaAPI.monotonic_time() - t0) / 1e6 end
while not track:input():physically_connected() do
  assert(waited() < 10, "the track's input is not connected to the backend")
  ARDOUR.LuaAPI.usleep(20000)
end
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
t0 = ARDOUR.LuaAPI.monotonic_time()
while Session:transport_sample() < 3.5 * rate do
  assert(waited() < 60, "the transport did not roll")
  ARDOUR.LuaAPI.usleep(20000)
end
assert(Session:actively_recording(), "the session is not recording")
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
while not Session:transport_stopped() do
  assert(waited() < 90, "the transport did not stop")
  ARDOUR.LuaAPI.usleep(20000)
end
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)
while track:playlist():n_regions() == 0 do
  assert(waited() < 120, "the recording left no region")
  ARDOUR.LuaAPI.usleep(20000)
end

local region = H.the_region(track)
local start = region:position():samples()
local length = 3 * rate
assert(region:length():samples() >= length,
       string.format("the recorded region has %d samples, want at least %d", region:length():samples(), length))
say(string.format("recorded region %s at %d, %d samples", region:name(), start, region:length():samples()))

local dry, dry_length = H.read_region(region)
assert(dry_length >= length)
H.write_raw(out .. "/dry.f32", dry, length)
H.write_raw(out .. "/first.f32", H.render(track, proc, start, length, "first"), length)

assert(Session:save_state("", false, false, false) == 0, "saving the session failed")
close_session()
say("DONE: session created, rendered and saved")
