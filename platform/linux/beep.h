// The start of the tone player behind Beep, for the process's set-up.
#pragma once

// Starts the player, which opens the sound device in the background, and
// waits a little for that, so that the first tone is as quick as the later
// ones; Beep starts it where this was not called.  Costs the caller at most
// a tenth of a second.
void start_tone_player();
