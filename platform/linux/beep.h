// The start of the tone player behind Beep, for the process's set-up.
#pragma once

// Starts the player, which opens the sound device in the background, so
// that the first tone finds it ready; Beep starts it where this was not
// called.  Costs the caller a thread's start only.
void start_tone_player();
