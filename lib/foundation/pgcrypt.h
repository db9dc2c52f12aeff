#pragma once
// libgcrypt must be initialised once per process before its first use; every
// user of the library in the foundation calls this first.

void PGcryptInit();
