// The confinement the unpacking program puts itself under once its limits are set and before it reads a
// byte of the archive: every capability dropped, file access only beneath the staging folder (Landlock,
// where the kernel has it), and a system-call filter of the calls an unpack makes. A fault in a decoder
// that took the program over can then write nothing but the staging folder it was given, and start nothing.
#pragma once

// Folder is an open descriptor of the staging folder; Links whether symbolic links may be made in it (zip
// entries may be links, 7z ones may not). Returns 0, or the errno of the step that failed; a kernel without
// Landlock is no failure (the filter and the dropped capabilities still hold), and Landlock_Held tells
// whether it took.
int Unpack_Confine(int Folder, bool Links, bool& Landlock_Held);
