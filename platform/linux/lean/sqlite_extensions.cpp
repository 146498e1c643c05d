// The device programs' registry keeps plain tables and calls no SQL function of dates or
// JSON. The SQLite library that the system ships builds in full-text search, R*Trees, the
// dbstat and sqlite_stmt tables, and the date and JSON functions, and registers them all
// at start; these empty registrations keep that code out of the programs, so that it is
// neither mapped in nor run. A library that stops naming them this way fails the link, as
// it then defines them twice.
struct sqlite3;

extern "C" {

int sqlite3Fts3Init(sqlite3*) { return 0; }
int sqlite3Fts5Init(sqlite3*) { return 0; }
int sqlite3RtreeInit(sqlite3*) { return 0; }
int sqlite3DbstatRegister(sqlite3*) { return 0; }
int sqlite3StmtVtabInit(sqlite3*) { return 0; }
int sqlite3JsonTableFunctions(sqlite3*) { return 0; }
void sqlite3RegisterJsonFunctions() {}
void sqlite3RegisterDateTimeFunctions() {}

}  // extern "C"
