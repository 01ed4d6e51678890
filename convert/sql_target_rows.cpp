// The target dialect rows: what differs between the engines, as data.
#include "convert/sql_target.h"

#include "util/genutils.h"

namespace veltrana {

namespace {

// PostgreSQL 15: the keywords that cannot be a table or column name
// unquoted (pg_get_keywords(), categories R and T).
constexpr std::string_view kPostgresReserved[] = {
    "ALL", "ANALYSE", "ANALYZE", "AND", "ANY", "ARRAY", "AS", "ASC", "ASYMMETRIC", "AUTHORIZATION", "BINARY",
    "BOTH", "CASE", "CAST", "CHECK", "COLLATE", "COLLATION", "COLUMN", "CONCURRENTLY", "CONSTRAINT", "CREATE",
    "CROSS", "CURRENT_CATALOG", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_SCHEMA", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "DEFAULT", "DEFERRABLE", "DESC", "DISTINCT", "DO", "ELSE", "END",
    "EXCEPT", "FALSE", "FETCH", "FOR", "FOREIGN", "FREEZE", "FROM", "FULL", "GRANT", "GROUP", "HAVING",
    "ILIKE", "IN", "INITIALLY", "INNER", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "LATERAL", "LEADING",
    "LEFT", "LIKE", "LIMIT", "LOCALTIME", "LOCALTIMESTAMP", "NATURAL", "NOT", "NOTNULL", "NULL", "OFFSET",
    "ON", "ONLY", "OR", "ORDER", "OUTER", "OVERLAPS", "PLACING", "PRIMARY", "REFERENCES", "RETURNING",
    "RIGHT", "SELECT", "SESSION_USER", "SIMILAR", "SOME", "SYMMETRIC", "TABLE", "TABLESAMPLE", "THEN", "TO",
    "TRAILING", "TRUE", "UNION", "UNIQUE", "USER", "USING", "VARIADIC", "VERBOSE", "WHEN", "WHERE", "WINDOW",
    "WITH",
};

// MariaDB 10.11: every keyword (information_schema.KEYWORDS); its
// parser rejects some unreserved ones in places, so all are quoted.
constexpr std::string_view kMariaDBKeywords[] = {
    "ACCESSIBLE", "ACCOUNT", "ACTION", "ADD", "ADMIN", "AFTER", "AGAINST", "AGGREGATE", "ALGORITHM", "ALL",
    "ALTER", "ALWAYS", "ANALYZE", "AND", "ANY", "AS", "ASC", "ASCII", "ASENSITIVE", "AT", "ATOMIC", "AUTHORS",
    "AUTO", "AUTOEXTEND_SIZE", "AUTO_INCREMENT", "AVG", "AVG_ROW_LENGTH", "BACKUP", "BEFORE", "BEGIN",
    "BETWEEN", "BIGINT", "BINARY", "BINLOG", "BIT", "BLOB", "BLOCK", "BODY", "BOOL", "BOOLEAN", "BOTH",
    "BTREE", "BY", "BYTE", "CACHE", "CALL", "CASCADE", "CASCADED", "CASE", "CATALOG_NAME", "CHAIN", "CHANGE",
    "CHANGED", "CHANNEL", "CHAR", "CHARACTER", "CHARSET", "CHECK", "CHECKPOINT", "CHECKSUM", "CIPHER",
    "CLASS_ORIGIN", "CLIENT", "CLOB", "CLOSE", "COALESCE", "CODE", "COLLATE", "COLLATION", "COLUMN",
    "COLUMNS", "COLUMN_ADD", "COLUMN_CHECK", "COLUMN_CREATE", "COLUMN_DELETE", "COLUMN_GET", "COLUMN_NAME",
    "COMMENT", "COMMIT", "COMMITTED", "COMPACT", "COMPLETION", "COMPRESSED", "CONCURRENT", "CONDITION",
    "CONNECTION", "CONSISTENT", "CONSTRAINT", "CONSTRAINT_CATALOG", "CONSTRAINT_NAME", "CONSTRAINT_SCHEMA",
    "CONTAINS", "CONTEXT", "CONTINUE", "CONTRIBUTORS", "CONVERT", "CPU", "CREATE", "CROSS", "CUBE", "CURRENT",
    "CURRENT_DATE", "CURRENT_POS", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER",
    "CURSOR", "CURSOR_NAME", "CYCLE", "DATA", "DATABASE", "DATABASES", "DATAFILE", "DATE", "DATETIME", "DAY",
    "DAY_HOUR", "DAY_MICROSECOND", "DAY_MINUTE", "DAY_SECOND", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE",
    "DEFAULT", "DEFINER", "DELAYED", "DELAY_KEY_WRITE", "DELETE", "DELETE_DOMAIN_ID", "DESC", "DESCRIBE",
    "DES_KEY_FILE", "DETERMINISTIC", "DIAGNOSTICS", "DIRECTORY", "DISABLE", "DISCARD", "DISK", "DISTINCT",
    "DISTINCTROW", "DIV", "DO", "DOUBLE", "DO_DOMAIN_IDS", "DROP", "DUAL", "DUMPFILE", "DUPLICATE", "DYNAMIC",
    "EACH", "ELSE", "ELSEIF", "ELSIF", "EMPTY", "ENABLE", "ENCLOSED", "END", "ENDS", "ENGINE", "ENGINES",
    "ENUM", "ERROR", "ERRORS", "ESCAPE", "ESCAPED", "EVENT", "EVENTS", "EVERY", "EXAMINED", "EXCEPT",
    "EXCEPTION", "EXCHANGE", "EXCLUDE", "EXECUTE", "EXISTS", "EXIT", "EXPANSION", "EXPIRE", "EXPLAIN",
    "EXPORT", "EXTENDED", "EXTENT_SIZE", "FALSE", "FAST", "FAULTS", "FEDERATED", "FETCH", "FIELDS", "FILE",
    "FIRST", "FIXED", "FLOAT", "FLOAT4", "FLOAT8", "FLUSH", "FOLLOWING", "FOLLOWS", "FOR", "FORCE", "FOREIGN",
    "FORMAT", "FOUND", "FROM", "FULL", "FULLTEXT", "FUNCTION", "GENERAL", "GENERATED", "GET", "GET_FORMAT",
    "GLOBAL", "GOTO", "GRANT", "GRANTS", "GROUP", "HANDLER", "HARD", "HASH", "HAVING", "HELP",
    "HIGH_PRIORITY", "HISTORY", "HOST", "HOSTS", "HOUR", "HOUR_MICROSECOND", "HOUR_MINUTE", "HOUR_SECOND",
    "ID", "IDENTIFIED", "IF", "IGNORE", "IGNORED", "IGNORE_DOMAIN_IDS", "IGNORE_SERVER_IDS", "IMMEDIATE",
    "IMPORT", "IN", "INCREMENT", "INDEX", "INDEXES", "INFILE", "INITIAL_SIZE", "INNER", "INOUT",
    "INSENSITIVE", "INSERT", "INSERT_METHOD", "INSTALL", "INT", "INT1", "INT2", "INT3", "INT4", "INT8",
    "INTEGER", "INTERSECT", "INTERVAL", "INTO", "INVISIBLE", "INVOKER", "IO", "IO_THREAD", "IPC", "IS",
    "ISOLATION", "ISOPEN", "ISSUER", "ITERATE", "JOIN", "JSON", "JSON_TABLE", "KEY", "KEYS", "KEY_BLOCK_SIZE",
    "KILL", "LANGUAGE", "LAST", "LASTVAL", "LAST_VALUE", "LEADING", "LEAVE", "LEAVES", "LEFT", "LESS",
    "LEVEL", "LIKE", "LIMIT", "LINEAR", "LINES", "LIST", "LOAD", "LOCAL", "LOCALTIME", "LOCALTIMESTAMP",
    "LOCK", "LOCKED", "LOCKS", "LOGFILE", "LOGS", "LONG", "LONGBLOB", "LONGTEXT", "LOOP", "LOW_PRIORITY",
    "MASTER", "MASTER_CONNECT_RETRY", "MASTER_DELAY", "MASTER_DEMOTE_TO_REPLICA", "MASTER_DEMOTE_TO_SLAVE",
    "MASTER_GTID_POS", "MASTER_HEARTBEAT_PERIOD", "MASTER_HOST", "MASTER_LOG_FILE", "MASTER_LOG_POS",
    "MASTER_PASSWORD", "MASTER_PORT", "MASTER_SERVER_ID", "MASTER_SSL", "MASTER_SSL_CA", "MASTER_SSL_CAPATH",
    "MASTER_SSL_CERT", "MASTER_SSL_CIPHER", "MASTER_SSL_CRL", "MASTER_SSL_CRLPATH", "MASTER_SSL_KEY",
    "MASTER_SSL_VERIFY_SERVER_CERT", "MASTER_USER", "MASTER_USE_GTID", "MATCH", "MAXVALUE",
    "MAX_CONNECTIONS_PER_HOUR", "MAX_QUERIES_PER_HOUR", "MAX_ROWS", "MAX_SIZE", "MAX_STATEMENT_TIME",
    "MAX_UPDATES_PER_HOUR", "MAX_USER_CONNECTIONS", "MEDIUM", "MEDIUMBLOB", "MEDIUMINT", "MEDIUMTEXT",
    "MEMORY", "MERGE", "MESSAGE_TEXT", "MICROSECOND", "MIDDLEINT", "MIGRATE", "MINUS", "MINUTE",
    "MINUTE_MICROSECOND", "MINUTE_SECOND", "MINVALUE", "MIN_ROWS", "MOD", "MODE", "MODIFIES", "MODIFY",
    "MONITOR", "MONTH", "MUTEX", "MYSQL", "MYSQL_ERRNO", "NAME", "NAMES", "NATIONAL", "NATURAL", "NCHAR",
    "NESTED", "NEVER", "NEXT", "NEXTVAL", "NO", "NOCACHE", "NOCYCLE", "NODEGROUP", "NOMAXVALUE", "NOMINVALUE",
    "NONE", "NOT", "NOTFOUND", "NOWAIT", "NO_WAIT", "NO_WRITE_TO_BINLOG", "NULL", "NUMBER", "NUMERIC",
    "NVARCHAR", "OF", "OFFSET", "OLD_PASSWORD", "ON", "ONE", "ONLINE", "ONLY", "OPEN", "OPTIMIZE", "OPTION",
    "OPTIONALLY", "OPTIONS", "OR", "ORDER", "ORDINALITY", "OTHERS", "OUT", "OUTER", "OUTFILE", "OVER",
    "OVERLAPS", "OWNER", "PACKAGE", "PACK_KEYS", "PAGE", "PAGE_CHECKSUM", "PARSER", "PARSE_VCOL_EXPR",
    "PARTIAL", "PARTITION", "PARTITIONING", "PARTITIONS", "PASSWORD", "PATH", "PERIOD", "PERSISTENT", "PHASE",
    "PLUGIN", "PLUGINS", "PORT", "PORTION", "PRECEDES", "PRECEDING", "PRECISION", "PREPARE", "PRESERVE",
    "PREV", "PREVIOUS", "PRIMARY", "PRIVILEGES", "PROCEDURE", "PROCESS", "PROCESSLIST", "PROFILE", "PROFILES",
    "PROXY", "PURGE", "QUARTER", "QUERY", "QUICK", "RAISE", "RANGE", "RAW", "READ", "READS", "READ_ONLY",
    "READ_WRITE", "REAL", "REBUILD", "RECOVER", "RECURSIVE", "REDOFILE", "REDO_BUFFER_SIZE", "REDUNDANT",
    "REFERENCES", "REF_SYSTEM_ID", "REGEXP", "RELAY", "RELAYLOG", "RELAY_LOG_FILE", "RELAY_LOG_POS",
    "RELAY_THREAD", "RELEASE", "RELOAD", "REMOVE", "RENAME", "REORGANIZE", "REPAIR", "REPEAT", "REPEATABLE",
    "REPLACE", "REPLAY", "REPLICA", "REPLICAS", "REPLICATION", "REPLICA_POS", "REQUIRE", "RESET", "RESIGNAL",
    "RESTART", "RESTORE", "RESTRICT", "RESUME", "RETURN", "RETURNED_SQLSTATE", "RETURNING", "RETURNS",
    "REUSE", "REVERSE", "REVOKE", "RIGHT", "RLIKE", "ROLE", "ROLLBACK", "ROLLUP", "ROUTINE", "ROW",
    "ROWCOUNT", "ROWNUM", "ROWS", "ROWTYPE", "ROW_COUNT", "ROW_FORMAT", "ROW_NUMBER", "RTREE", "SAVEPOINT",
    "SCHEDULE", "SCHEMA", "SCHEMAS", "SCHEMA_NAME", "SECOND", "SECOND_MICROSECOND", "SECURITY", "SELECT",
    "SENSITIVE", "SEPARATOR", "SEQUENCE", "SERIAL", "SERIALIZABLE", "SERVER", "SESSION", "SET", "SETVAL",
    "SHARE", "SHOW", "SHUTDOWN", "SIGNAL", "SIGNED", "SIMPLE", "SKIP", "SLAVE", "SLAVES", "SLAVE_POS", "SLOW",
    "SMALLINT", "SNAPSHOT", "SOCKET", "SOFT", "SOME", "SONAME", "SOUNDS", "SOURCE", "SPATIAL", "SPECIFIC",
    "SQL", "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "SQL_BIG_RESULT", "SQL_BUFFER_RESULT", "SQL_CACHE",
    "SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE", "SQL_SMALL_RESULT", "SQL_THREAD", "SQL_TSI_DAY", "SQL_TSI_HOUR",
    "SQL_TSI_MINUTE", "SQL_TSI_MONTH", "SQL_TSI_QUARTER", "SQL_TSI_SECOND", "SQL_TSI_WEEK", "SQL_TSI_YEAR",
    "SSL", "STAGE", "START", "STARTING", "STARTS", "STATEMENT", "STATS_AUTO_RECALC", "STATS_PERSISTENT",
    "STATS_SAMPLE_PAGES", "STATUS", "STOP", "STORAGE", "STORED", "STRAIGHT_JOIN", "STRING", "SUBCLASS_ORIGIN",
    "SUBJECT", "SUBPARTITION", "SUBPARTITIONS", "SUPER", "SUSPEND", "SWAPS", "SWITCHES", "SYSDATE", "SYSTEM",
    "SYSTEM_TIME", "TABLE", "TABLES", "TABLESPACE", "TABLE_CHECKSUM", "TABLE_NAME", "TEMPORARY", "TEMPTABLE",
    "TERMINATED", "TEXT", "THAN", "THEN", "THREADS", "TIES", "TIME", "TIMESTAMP", "TIMESTAMPADD",
    "TIMESTAMPDIFF", "TINYBLOB", "TINYINT", "TINYTEXT", "TO", "TRAILING", "TRANSACTION", "TRANSACTIONAL",
    "TRIGGER", "TRIGGERS", "TRUE", "TRUNCATE", "TYPE", "UNBOUNDED", "UNCOMMITTED", "UNDEFINED", "UNDO",
    "UNDOFILE", "UNDO_BUFFER_SIZE", "UNICODE", "UNINSTALL", "UNION", "UNIQUE", "UNKNOWN", "UNLOCK",
    "UNSIGNED", "UNTIL", "UPDATE", "UPGRADE", "USAGE", "USE", "USER", "USER_RESOURCES", "USE_FRM", "USING",
    "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP", "VALUE", "VALUES", "VARBINARY", "VARCHAR", "VARCHAR2",
    "VARCHARACTER", "VARIABLES", "VARYING", "VERSIONING", "VIA", "VIEW", "VIRTUAL", "VISIBLE", "WAIT",
    "WARNINGS", "WEEK", "WEIGHT_STRING", "WHEN", "WHERE", "WHILE", "WINDOW", "WITH", "WITHIN", "WITHOUT",
    "WORK", "WRAPPER", "WRITE", "X509", "XA", "XML", "XOR", "YEAR", "YEAR_MONTH", "ZEROFILL",
};

// SQLite 3: every keyword (sqlite3_keyword_name).
constexpr std::string_view kSqliteKeywords[] = {
    "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "ANALYZE", "AND", "AS", "ASC", "ATTACH",
    "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK", "COLLATE",
    "COLUMN", "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC",
    "DETACH", "DISTINCT", "DO", "DROP", "EACH", "ELSE", "END", "ESCAPE", "EXCEPT", "EXCLUDE", "EXCLUSIVE",
    "EXISTS", "EXPLAIN", "FAIL", "FILTER", "FIRST", "FOLLOWING", "FOR", "FOREIGN", "FROM", "FULL",
    "GENERATED", "GLOB", "GROUP", "GROUPS", "HAVING", "IF", "IGNORE", "IMMEDIATE", "IN", "INDEX", "INDEXED",
    "INITIALLY", "INNER", "INSERT", "INSTEAD", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST",
    "LEFT", "LIKE", "LIMIT", "MATCH", "MATERIALIZED", "NATURAL", "NO", "NOT", "NOTHING", "NOTNULL", "NULL",
    "NULLS", "OF", "OFFSET", "ON", "OR", "ORDER", "OTHERS", "OUTER", "OVER", "PARTITION", "PLAN", "PRAGMA",
    "PRECEDING", "PRIMARY", "QUERY", "RAISE", "RANGE", "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX",
    "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RETURNING", "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVEPOINT",
    "SELECT", "SET", "TABLE", "TEMP", "TEMPORARY", "THEN", "TIES", "TO", "TRANSACTION", "TRIGGER",
    "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USING", "VACUUM", "VALUES", "VIEW", "VIRTUAL", "WHEN", "WHERE",
    "WINDOW", "WITH", "WITHOUT",
};

// Words that T-SQL tools (parsers, formatters) read as keywords although
// SQL Server itself does not reserve them.
constexpr std::string_view kTsqlToolKeywords[] = {"SESSION"};

// PostgreSQL's system columns: a user column of such a name is refused.
constexpr std::string_view kPostgresSystemColumns[] = {"cmax", "cmin", "ctid", "oid", "tableoid", "xmax", "xmin"};

}  // namespace

// The values are positional, so each must stay in the place its field has in TTargetDialect; two
// neighbouring strings or numbers swapped by mistake would still compile. Row order matters too,
// because kDialectChoices points at rows by index. Some values follow from the engines: SQLite
// cannot add a foreign key to an existing table, hence InsideTable, and it has no statement for
// storing comments, hence LineComments. SET XACT_ABORT ON makes a run-time error in SQL Server
// roll back the whole transaction, and the N prefix marks a Unicode string literal. A fifth row
// needs the array bound raised.
const TTargetDialect TargetDialects[4] = {
    {kDialectPostgreSQL, "postgresql", "PostgreSQL 12 and later",
     '"', '"', kPostgresReserved, kDialectANSI, true, TNameCompare::Exact, 63, 0, kPostgresSystemColumns, false,
     "VARCHAR(", "TEXT", 4, 0, "SMALLINT", "INTEGER", "BIGINT", 1000, 1000, 0, "DOUBLE PRECISION", "DATE",
     "SET client_encoding = 'UTF8';", "BEGIN;", "COMMIT;", "",
     TForeignKeyPlacement::AlterTable, TCommentStyle::CommentOn, false, "", 1600, 0},
    {kDialectMySQL, "mysql", "MySQL 8 and MariaDB 10.6 and later",
     '`', '`', kMariaDBKeywords, kDialectANSI, false, TNameCompare::Caseless, 0, 64, {}, false,
     "VARCHAR(", "TEXT", 4, 8000, "SMALLINT", "INT", "BIGINT", 65, 30, 0, "DOUBLE", "DATE",
     "SET NAMES utf8mb4;", "", "", " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
     TForeignKeyPlacement::AlterTable, TCommentStyle::ColumnClause, true, "", 1017, 1024},
    {kDialectSQLite, "sqlite", "SQLite 3",
     '"', '"', kSqliteKeywords, kDialectANSI, false, TNameCompare::AsciiCaseless, 0, 0, {}, false,
     "", "TEXT", 4, 0, "SMALLINT", "INT", "BIGINT", 15, 15, 15, "REAL", "DATE",
     "", "BEGIN TRANSACTION;", "COMMIT;", "",
     TForeignKeyPlacement::InsideTable, TCommentStyle::LineComments, false, "", 2000, 0},
    {kDialectMSSQL, "mssql", "SQL Server 2016 and later",
     '[', ']', kTsqlToolKeywords, kDialectSQLServer, false, TNameCompare::Caseless, 0, 128, {}, true,
     "NVARCHAR(", "NVARCHAR(MAX)", 2, 8060, "SMALLINT", "INT", "BIGINT", 38, 38, 0, "FLOAT(53)", "DATE",
     "SET QUOTED_IDENTIFIER ON;", "SET XACT_ABORT ON;\nBEGIN TRANSACTION;", "COMMIT TRANSACTION;", "",
     TForeignKeyPlacement::AlterTable, TCommentStyle::ExtendedProperty, false, "N", 1024, 3750},
};

namespace {

// This table ties the ways of naming a dialect together, and the lookups below scan it from the
// top and stop at the first match, so codes, names and settings tokens must stay unique. Two
// entries are easy to confuse: "sqlserver" (token "MS") has no target row, while "mssql" (token
// "MSSQL") has one. The index in &TargetDialects[n] must follow the row order above: if the first
// two rows there changed places, kDialectPostgreSQL would silently get the MySQL settings. The &
// stands before a different character in each label: A, S, P, M, i and 2.
const TDialectChoice kDialectChoices[] = {
    {kDialectANSI, "ansi", "ANSI1", "&ANSI", "ANSI", nullptr},
    {kDialectSQLServer, "sqlserver", "SQLServer1", "&SQL Server", "MS", nullptr},
    {kDialectPostgreSQL, "postgresql", "PostgreSQL1", "&PostgreSQL", "PostgreSQL", &TargetDialects[0]},
    {kDialectMySQL, "mysql", "MySQL1", "&MySQL / MariaDB", "MySQL", &TargetDialects[1]},
    {kDialectSQLite, "sqlite", "SQLite1", "SQL&ite", "SQLite", &TargetDialects[2]},
    {kDialectMSSQL, "mssql", "MSSQL1", "SQL Server &2016 and later", "MSSQL", &TargetDialects[3]},
};

}  // namespace

// The span views the static table itself, so it stays valid while the program runs and the caller
// frees nothing. Its order is the table order, with the two entries that have no target row first.
std::span<const TDialectChoice> DialectChoices() { return kDialectChoices; }

// Finds the entry for a dialect code by a linear scan, and TargetDialectFor builds on it. The
// result points into the static table, so it must not be freed, and two calls with the same code
// give the same pointer. Callers have to test for null before they use it.
const TDialectChoice* DialectChoiceFor(std::uint8_t code) {
  // The loop variable has to be a reference: the address returned is then that of the table entry,
  // whereas the address of a copy would dangle after the return.
  for (const TDialectChoice& c : kDialectChoices)
    if (c.Code == code) return &c;
  return nullptr;
}

// Matches the Name column exactly, letter case included: "mssql" finds the last entry, but "MSSQL"
// finds nothing, although it is that entry's settings token. A settings token therefore belongs in
// DialectFromSettingsToken, not here. An unknown name gives null, which lets the caller report it
// instead of working on with a default.
const TDialectChoice* DialectChoiceNamed(const std::string& name) {
  for (const TDialectChoice& c : kDialectChoices)
    if (name == c.Name) return &c;
  return nullptr;
}

// Turns a stored settings token into a dialect code. Unlike the two lookups above it has no
// failure result, so a caller cannot tell an unknown token from a genuine "MS". Code that must
// notice a bad value has to check the token itself before calling.
std::uint8_t DialectFromSettingsToken(const std::string& token) {
  // Both sides go through UpperText, so the match disregards letter case as far as that function
  // folds it. The whole token is compared, not a prefix, which keeps "MS" and "MSSQL" apart even
  // though one begins the other.
  for (const TDialectChoice& c : kDialectChoices)
    if (UpperText(token) == UpperText(c.SettingsToken)) return c.Code;
  // An unrecognised token ends here and gives the same code as "MS". That entry's Target is null,
  // so passing this result on to TargetDialectFor yields null and not a row of TargetDialects.
  return kDialectSQLServer;
}

// Goes from a code to its row in TargetDialects by way of the choice table; kDialectMSSQL, for
// example, leads to row 3. Null has two meanings here: the code is unknown, or it is known but has
// no target row, as with kDialectANSI and kDialectSQLServer. A caller that must tell these apart
// should ask DialectChoiceFor first.
const TTargetDialect* TargetDialectFor(std::uint8_t code) {
  const TDialectChoice* c = DialectChoiceFor(code);
  // The entry must be tested before its Target is read, since an unknown code leaves c null.
  return c ? c->Target : nullptr;
}

// Gives the one spelling of each policy, and ParseNamePolicy compares against these same strings,
// so text written from here can be read back. Changing a string changes what the parser accepts,
// and text that holds the old word would no longer parse. The result is a string literal, so the
// caller does not own it.
const char* NamePolicyName(TNamePolicy policy) {
  switch (policy) {
    case TNamePolicy::Lower:
      return "lower";
    case TNamePolicy::Snake:
      return "snake";
    // Stored shares the return after the switch with values outside the enumerators, so the
    // function never returns null. Leaving out a default label lets a compiler that checks enum
    // switches warn when a new policy has no case.
    case TNamePolicy::Stored:
      break;
  }
  return "stored";
}

// Reads a policy word, matching letter case exactly. The output parameter is written only on
// success, so a caller may load it with a default, call this, and still hold the default after a
// false result.
bool ParseNamePolicy(const std::string& text, TNamePolicy& policy) {
  // Each candidate is turned into its word and compared, so no spelling is repeated here: "snake"
  // fails against "stored" and "lower" and then matches. A new policy must be added both to this
  // list and to the switch in NamePolicyName. Missing from the list, it could be written but not
  // read back; missing from the switch, it would be written as "stored" and read back as Stored.
  for (TNamePolicy p : {TNamePolicy::Stored, TNamePolicy::Lower, TNamePolicy::Snake})
    if (text == NamePolicyName(p)) {
      policy = p;
      return true;
    }
  // Text such as "Snake" or "LOWER" ends here, with policy unchanged.
  return false;
}

}  // namespace veltrana
