-- One Ardour session with every plug-in on the three kinds of track a guitarist uses:
-- a mono track with strict I/O (what Ardour's Add Track dialog makes), a mono track
-- with flexible I/O and a stereo track. Each track plays a recorded guitar take through
-- its plug-in into a recorder track while the transport rolls; every parameter is moved,
-- the session saved, closed and opened again, and everything recorded again.
--
-- Run by ardour_smoke_test.py with ardour7-lua; it reads and checks what this script
-- writes to the manifest: the plug-ins' configurations, every parameter value and the
-- files of every take.
--
-- Environment: BA_SMOKE_DIR (a fresh folder), BA_SMOKE_PLUGINS (display names, one a line).

local folder = assert (os.getenv ("BA_SMOKE_DIR"), "BA_SMOKE_DIR is not set")
local pluginNames = {}
for name in string.gmatch (os.getenv ("BA_SMOKE_PLUGINS") or "", "[^\n]+") do
	pluginNames[#pluginNames + 1] = name
end
assert (#pluginNames > 0, "BA_SMOKE_PLUGINS names no plug-in")

local sessionFolder = folder .. "/smoke"
local sessionName = "smoke"
local rate = 48000
local takeSeconds = 2.0

local manifest = assert (io.open (folder .. "/manifest.txt", "w"))
local function note (...)
	local fields = {}
	for _, v in ipairs ({ ... }) do fields[#fields + 1] = tostring (v) end
	manifest:write (table.concat (fields, "\t"), "\n")
	manifest:flush ()
end

local function wait (seconds)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
end

-- Waits for a condition, polling; fails after the time-out (generous: the machine may be busy).
local function waitFor (what, condition, timeout)
	local waited = 0
	while not condition () do
		assert (waited < timeout, "timed out waiting for " .. what)
		wait (0.05)
		waited = waited + 0.05
	end
end

local function setValue (control, value)
	control:set_value (value, PBD.GroupControlDisposition.NoGroup)
end

local function disconnectAll (io)
	io:disconnect_all (nil)
end

-- Rolls from the start with the armed tracks recording, for the take's length.
local function roll ()
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	waitFor ("the locate", function () return not Session:transport_rolling () and Session:transport_sample () == 0 end, 30)
	wait (0.3)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	waitFor ("recording to start", function () return Session:actively_recording () end, 30)
	waitFor ("the take", function () return Session:transport_sample () >= takeSeconds * rate end, 60)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	waitFor ("the transport to stop", function () return not Session:transport_rolling () end, 30)
	Session:disable_record (false, false)
end

-- The files of every take on a track, each take a list with one file per channel. The
-- region list is a copy that Lua must hold while it walks it: the iterator alone does
-- not keep it alive (walking a collected list crashed the session now and then).
local function takesOf (track)
	local found = {}
	local regions = track:playlist ():region_list ()
	for region in regions:iter () do
		local files = {}
		for c = 0, region:to_audioregion ():n_channels () - 1 do
			files[#files + 1] = region:source (c):to_filesource ():path ()
		end
		found[#found + 1] = files
	end
	return found
end

-- The first file of every take already recorded: a track's new take is a take not in it.
local known = {}
local function newTakeOf (track)
	for _, files in ipairs (takesOf (track)) do
		if not known[files[1]] then return files end
	end
	return nil
end

-- Records a take on the armed recorders and notes its files under the phase's name.
-- Ardour adds a take's regions to the playlists from another thread after the transport
-- has stopped, on a loaded machine seconds later: wait for every recorder's new take. A
-- take that does not come is recorded again on every recorder (noted as a retake).
local function recordTake (phase, recorders)
	for attempt = 1, 3 do
		for _, recorder in ipairs (recorders) do
			for _, files in ipairs (takesOf (recorder)) do known[files[1]] = true end
		end
		roll ()
		local missing, waited = {}, 0
		repeat
			missing = {}
			for _, recorder in ipairs (recorders) do
				if not newTakeOf (recorder) then missing[#missing + 1] = recorder:name () end
			end
			if #missing > 0 then wait (0.1); waited = waited + 0.1 end
		until #missing == 0 or waited > 30
		if #missing == 0 then
			for _, recorder in ipairs (recorders) do
				for c, path in ipairs (newTakeOf (recorder)) do note ("take", phase, recorder:name (), c - 1, path) end
			end
			return
		end
		note ("retake", phase, attempt, table.concat (missing, " "))
	end
end

-- Overwrites the samples of a 32-bit float WAV file in place, keeping Ardour's header.
local function writeGuitarTake (path)
	local file = assert (io.open (path, "r+b"))
	local header = file:read (4096)
	local format = header:find ("fmt ", 13, true)
	assert (format and string.unpack ("<I2", header, format + 8) == 3 and string.unpack ("<I2", header, format + 22) == 32,
		"the take is not a 32-bit float WAV file: " .. path)
	local data = assert (header:find ("data", 13, true), "no data chunk in " .. path)
	local samples = string.unpack ("<I4", header, data + 4) // 4
	file:seek ("set", data + 7)

	-- Plucked open strings with their overtones, a note every quarter of a second.
	local notes = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 }
	local chunk = {}
	for i = 0, samples - 1 do
		local t = (i % (rate // 4)) / rate
		local f = notes[(i // (rate // 4)) % #notes + 1]
		local p = 2 * math.pi * f * t
		local v = 0.3 * math.exp (-6 * t) * (math.sin (p) + 0.5 * math.sin (2 * p) + 0.3 * math.sin (3 * p) + 0.1 * math.sin (5 * p))
		chunk[#chunk + 1] = string.pack ("<f", v)
		if #chunk == 4096 then file:write (table.concat (chunk)); chunk = {} end
	end
	file:write (table.concat (chunk))
	file:close ()
end

local function newTrack (name, inputs, strict)
	-- front () hands out a reference into the new list, which dies with the list: keep
	-- a track of our own.
	assert (Session:new_audio_track (inputs, 2, nil, 1, name, -1, ARDOUR.TrackMode.Normal, false):size () == 1, "no track " .. name)
	local track = Session:route_by_name (name):to_track ()
	assert (not track:isnil (), "no track " .. name)
	track:set_strict_io (strict)
	disconnectAll (track:input ())
	disconnectAll (track:output ())
	return track
end

local function productTracks (index)
	return { "p" .. index .. "_mono_strict", "p" .. index .. "_mono_flexible", "p" .. index .. "_stereo" }
end

-- Every parameter but the host's bypass, by index.
local function eachParameter (insert, action)
	local plugin = insert:to_plugininsert ():plugin (0)
	for j = 0, plugin:parameter_count () - 1 do
		local label = plugin:parameter_label (j)
		if plugin:parameter_is_input (j) and plugin:parameter_is_control (j) and label ~= "Bypass" then
			action (j, label)
		end
	end
end

local function noteParameters (phase)
	for i = 1, #pluginNames do
		for _, name in ipairs (productTracks (i)) do
			local route = Session:route_by_name (name)
			assert (not route:isnil (), "no track " .. name .. " in the session")
			local insert = route:nth_plugin (0)
			assert (not insert:isnil (), "no plug-in on " .. name)
			eachParameter (insert, function (j, label)
				note ("param", phase, name, j, label, string.format ("%.9g", ARDOUR.LuaAPI.get_processor_param (insert, j, true)))
			end)
		end
	end
end

--------------------------------------------------------------------------------
-- The session, with a guitar take to play. Its objects live in this function only:
-- Lua must hold none of them when the session closes.
local function firstSession ()
	assert (create_session (sessionFolder, sessionName, rate), "no session")
	note ("plugins", #pluginNames)

	local source = newTrack ("guitar", 1, true)
	source:input ():nth (0):connect ("system:capture_1")
	setValue (source:rec_enable_control (), 1)
	takeSeconds = 2.5
	recordTake ("dry", { source })
	takeSeconds = 2.0
	setValue (source:rec_enable_control (), 0)
	for _, files in ipairs (takesOf (source)) do writeGuitarTake (files[1]) end
	local guitar = source:output ():nth (0):name ()

	-- A track fed by the guitar on every input, and a stereo recorder after it.
	local recorders = {}
	local function feed (track)
		for c = 0, track:input ():n_ports ():n_audio () - 1 do
			track:input ():nth (c):connect (guitar)
		end
		setValue (track:monitoring_control (), ARDOUR.MonitorChoice.MonitorInput)
		local recorder = newTrack (track:name () .. "_rec", 2, false)
		for c = 0, 1 do
			recorder:input ():nth (c):connect (track:output ():nth (c):name ())
		end
		setValue (recorder:rec_enable_control (), 1)
		recorders[#recorders + 1] = recorder
	end

	-- The same tracks without a plug-in: what the tracks play when nothing processes them.
	feed (newTrack ("dry_mono", 1, true))
	feed (newTrack ("dry_stereo", 2, true))

	for i, pluginName in ipairs (pluginNames) do
		local kinds = { { 1, true }, { 1, false }, { 2, true } }
		for k, name in ipairs (productTracks (i)) do
			local track = newTrack (name, kinds[k][1], kinds[k][2])
			local insert = ARDOUR.LuaAPI.new_plugin (Session, pluginName, ARDOUR.PluginType.VST3, "")
			assert (not insert:isnil (), "Ardour has no VST3 plug-in named \"" .. pluginName .. "\"")
			assert (track:add_processor_by_index (insert, 0, nil, true) == 0, "could not insert " .. pluginName .. " on " .. name)
			local pi = insert:to_plugininsert ()
			note ("track", name, pluginName, pi:input_streams ():n_audio (), pi:output_streams ():n_audio (), track:strict_io ())

			-- Every parameter a tenth of its range away from where it is, on the same side of
			-- the middle, so switches keep their state and every value changes.
			eachParameter (insert, function (j)
				local v = ARDOUR.LuaAPI.get_processor_param (insert, j, true)
				local moved = v < 0.5 and v - 0.1 or v + 0.1
				if moved < 0 or moved > 1 then moved = v < 0.5 and v + 0.1 or v - 0.1 end
				ARDOUR.LuaAPI.set_processor_param (insert, j, moved)
				-- Ardour turns a switch that is off on for any value above 0: put it back.
				if (ARDOUR.LuaAPI.get_processor_param (insert, j, true) < 0.5) ~= (v < 0.5) then
					ARDOUR.LuaAPI.set_processor_param (insert, j, v)
				end
			end)
			feed (track)
		end
	end

	-- Let the plug-ins settle on their new values before anything is compared.
	wait (1.5)
	noteParameters ("saved")
	recordTake ("saved", recorders)

	assert (Session:save_state ("", false, false, false, false, false) == 0, "the session was not saved")
	-- The same state in a snapshot of its own, to compare the plug-ins' state with later.
	assert (Session:save_state ("saved", false, false, false, false, false) == 0, "the snapshot was not saved")
end

firstSession ()
collectgarbage ()
close_session ()

--------------------------------------------------------------------------------
-- The same session, opened again.
assert (load_session (sessionFolder, sessionName), "the saved session does not open")

local function reopenedSession ()
	wait (1.5)
	noteParameters ("reopened")

	local recorderNames = { "dry_mono_rec", "dry_stereo_rec" }
	for i = 1, #pluginNames do
		for _, name in ipairs (productTracks (i)) do recorderNames[#recorderNames + 1] = name .. "_rec" end
	end
	local recorders = {}
	for _, name in ipairs (recorderNames) do
		local route = Session:route_by_name (name)
		assert (not route:isnil (), "no track " .. name .. " in the reopened session")
		recorders[#recorders + 1] = route:to_track ()
		setValue (route:to_track ():rec_enable_control (), 1)
	end

	recordTake ("reopened", recorders)

	-- A second take, once the first one's tails have died away: a plug-in whose sound
	-- depends on the time since it was activated (a free-running sweep) plays it
	-- differently; every other one plays it exactly as the first.
	wait (1.5)
	recordTake ("again", recorders)

	-- What the plug-ins hold now, for the comparison with their saved state.
	assert (Session:save_state ("reopened", false, false, false, false, false) == 0, "the snapshot was not saved")
end

reopenedSession ()
collectgarbage ()
close_session ()
note ("done")
manifest:close ()
