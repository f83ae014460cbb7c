-- WirePlumber 0.4 without hardware, D-Bus, portals or saved state (0.5
-- reads wireplumber.conf.d instead, and ignores this).
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
