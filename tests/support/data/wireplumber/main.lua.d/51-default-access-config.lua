-- No Flatpak portal: the test clients are plain processes.
default_access.properties["enable-flatpak-portal"] = false
