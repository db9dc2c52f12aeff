#pragma once
// The page codec (psqlcodec.h) placed under SQLite as a file layer over
// another file layer. Debian's SQLite has no codec hooks, so the layer sees
// the bytes instead: every page written to a database file or its rollback
// journal is encrypted, every page read is decrypted (reads of a part of a
// page included), and a journal record's checksum is kept over the bytes on
// disk, so the files are exactly those a codec inside the pager would write.
//
// A connection is opened through the layer (sqlite3_open_v2 with the name
// PSqlCodecVfsRegister returns) and then keyed once with PSqlCodecKey, before
// its first statement. Until then, and with an empty key, bytes pass
// unchanged. On a keyed database the layer refuses what the page format does
// not cover: WAL journal mode and a change of page size.
//
// Statement journals and temporary databases carry no name that ties them to
// their database, so they stay plain; they are deleted when closed.

struct sqlite3;

// Registers the layer over the file layer named baseVfs (null: SQLite's
// default) once per process and returns the layer's name, or null when
// SQLite refuses it. Safe to call from any thread.
const char* PSqlCodecVfsRegister(const char* baseVfs);

// Attaches a codec with the key text to the main database of a connection
// opened through the layer. SQLite result code: 5 (busy) inside a
// transaction; 0 without any change when a codec is attached already; 7 when
// the codec cannot be created; 21 (misuse) for a non-empty key on a database
// file that was not opened through the layer; otherwise 0. An empty key
// attaches a codec without a key: pages stay plain and a new database still
// reserves 4 bytes per page.
int PSqlCodecKey(sqlite3* db, const void* key, int length);

// The key text remembered for the named database ("main", or an attached
// name) of a connection: the text as given, cut to its prefix plus the key
// length of its kind; null and 0 without a codec.
void PSqlCodecGetKey(sqlite3* db, const char* schema, const void** key, int* length);
