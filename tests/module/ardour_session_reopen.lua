-- Step two of the Ardour session round trip, run by ardour7-lua:
--   ardour7-lua ardour_session_reopen.lua HELPER SESSION_DIR CLASS OUT_DIR
-- Loads the saved session as a user reopening it does (Ardour restores the
-- plug-in's state and sends the saved parameter values back), renders a range
-- with no region in it into OUT_DIR/silence.f32, then the recorded region the
-- same way as before into OUT_DIR/second.f32.
local helper, dir, class, out = arg[1], arg[2], arg[3], arg[4]
local H = dofile(helper)
local say = H.say
local rate = 48000

if not H.start_engine("Uniform White Noise") then
  say("SKIP: Ardour's \"None (Dummy)\" backend is not available")
  return
end
assert(load_session(dir, "roundtrip"), "load_session failed")
assert(Session:unknown_processors():empty(),
       "the reopened session has plug-ins Ardour could not load")

local track = H.the_track()
local proc = H.the_plugin(track, class)
H.print_parameters("parameters after reopening", proc)

local region = H.the_region(track)
local start = region:position():samples()
local length = 3 * rate

-- The playlist is empty after the region: silent input.
local quiet = start + region:length():samples() + rate
assert(track:playlist():regions_touched(Temporal.timepos_t(quiet), Temporal.timepos_t(quiet + length)):empty(),
       "the range meant to be silent has a region")
H.write_raw(out .. "/silence.f32", H.render(track, proc, quiet, length, "silence"), length)
H.write_raw(out .. "/second.f32", H.render(track, proc, start, length, "second"), length)

close_session()
say("DONE: session reopened and rendered")
