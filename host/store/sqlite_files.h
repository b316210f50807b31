// The files of the SQLite store: SQLite's own unix files behind a thin layer ("razud-fence").
//
// The layer changes two things. Its shared-memory barrier is a memory fence (SQLite's also takes
// the unix layer's one process-wide mutex). And while this process is the only one that uses a
// database, the database's WAL index lives in this process's memory, its locks are atomic
// counters and the file's size is known without asking the system: a read transaction then costs
// no system call at all, where SQLite's shared-memory file costs two locks and a look at the
// file's size, and one mutex per database shared by every session.
//
// "The only one" is made sure of, not assumed: the layer write-locks the byte of the database's
// -shm file that every SQLite process read-locks while it uses that file, with a lock owned by
// the open file, so no other process (and no other descriptor of this one) can lock it. A
// process that finds the byte read-locked (someone uses the database in the ordinary way) uses
// SQLite's shared memory as before; one that finds it write-locked by another process of this
// layer is refused at once, with a message that says so; other SQLite programs get SQLite's
// "database is locked" or "locking protocol" error until this process closes the database.
#pragma once

#include <string>

namespace razud::host::store {

// Once per process, before its first connection: the name of the layer's VFS, or null when it
// could not be set up (then SQLite's default serves). SQLite keeps no statistics of its memory
// use (it would count them under one process-wide mutex around every allocation); that is too
// late once SQLite has started elsewhere in the process, and then nothing changes.
const char* storeFileSystem();

// Why this thread's last use of a database was refused because another process has it to
// itself; empty when it was not. Taking it clears it.
std::string takeFileRefusal();

// Whether databases this process opens from now on are shared with other programs (sqlite3, a
// backup, a second razud-host) in SQLite's ordinary way, never held alone: their reads then cost
// SQLite's locks in the shared-memory file. Off by default.
void shareDatabaseFiles(bool share);

}  // namespace razud::host::store
