// The SQL dialects as data: one row per dialect, the reserved-word lists
// the rows name, and the identifier rules that use them.
#include "sql/sql_dialects.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "util/genutils.h"

namespace veltrana {

namespace {

// Words that an ANSI script must quote so that it loads in any engine that
// follows the standard: the reserved words of the SQL standard (SQL:2023,
// Foundation), of PostgreSQL (reserved, and reserved but usable as function
// or type names), all keywords of SQLite, and the reserved words of MySQL
// 8.0. Only words that could otherwise pass as plain identifiers are kept.
// Sorted by byte value for binary search.
constexpr std::string_view kAnsiReserved[] = {
    "ABORT", "ABS", "ABSENT", "ACCESSIBLE", "ACOS", "ACTION", "ADD", "AFTER", "ALL", "ALLOCATE",
    "ALTER", "ALWAYS", "ANALYSE", "ANALYZE", "AND", "ANY", "ANY_VALUE", "ARE", "ARRAY", "ARRAY_AGG",
    "ARRAY_MAX_CARDINALITY", "AS", "ASC", "ASENSITIVE", "ASIN", "ASYMMETRIC", "AT", "ATAN",
    "ATOMIC", "ATTACH", "AUTHORIZATION", "AUTOINCREMENT", "AVG", "BEFORE", "BEGIN", "BEGIN_FRAME",
    "BEGIN_PARTITION", "BETWEEN", "BIGINT", "BINARY", "BLOB", "BOOLEAN", "BOTH", "BTRIM", "BY",
    "CALL", "CALLED", "CARDINALITY", "CASCADE", "CASCADED", "CASE", "CAST", "CEIL", "CEILING",
    "CHANGE", "CHAR", "CHARACTER", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHECK", "CLASSIFIER", "CLOB",
    "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLLECT", "COLUMN", "COMMIT", "CONCURRENTLY",
    "CONDITION", "CONFLICT", "CONNECT", "CONSTRAINT", "CONTAINS", "CONTINUE", "CONVERT", "COPY",
    "CORR", "CORRESPONDING", "COS", "COSH", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS",
    "CUBE", "CUME_DIST", "CURRENT", "CURRENT_CATALOG", "CURRENT_DATE",
    "CURRENT_DEFAULT_TRANSFORM_GROUP", "CURRENT_PATH", "CURRENT_ROLE", "CURRENT_ROW",
    "CURRENT_SCHEMA", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_TRANSFORM_GROUP_FOR_TYPE",
    "CURRENT_USER", "CURSOR", "CYCLE", "DATABASE", "DATABASES", "DATE", "DAY", "DAY_HOUR",
    "DAY_MICROSECOND", "DAY_MINUTE", "DAY_SECOND", "DEALLOCATE", "DEC", "DECFLOAT", "DECIMAL",
    "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DEFINE", "DELAYED", "DELETE", "DENSE_RANK",
    "DEREF", "DESC", "DESCRIBE", "DETACH", "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DISTINCTROW",
    "DIV", "DO", "DOUBLE", "DROP", "DUAL", "DYNAMIC", "EACH", "ELEMENT", "ELSE", "ELSEIF", "EMPTY",
    "ENCLOSED", "END", "END_FRAME", "END_PARTITION", "EQUALS", "ESCAPE", "ESCAPED", "EVERY",
    "EXCEPT", "EXCLUDE", "EXCLUSIVE", "EXEC", "EXECUTE", "EXISTS", "EXIT", "EXP", "EXPLAIN",
    "EXTERNAL", "EXTRACT", "FAIL", "FALSE", "FETCH", "FILTER", "FIRST", "FIRST_VALUE", "FLOAT",
    "FLOAT4", "FLOAT8", "FLOOR", "FOLLOWING", "FOR", "FORCE", "FOREIGN", "FRAME_ROW", "FREE",
    "FREEZE", "FROM", "FULL", "FULLTEXT", "FUNCTION", "FUSION", "GENERATED", "GET", "GLOB",
    "GLOBAL", "GRANT", "GREATEST", "GROUP", "GROUPING", "GROUPS", "HAVING", "HIGH_PRIORITY", "HOLD",
    "HOUR", "HOUR_MICROSECOND", "HOUR_MINUTE", "HOUR_SECOND", "IDENTITY", "IF", "IGNORE", "ILIKE",
    "IMMEDIATE", "IN", "INDEX", "INDEXED", "INDICATOR", "INFILE", "INITIAL", "INITIALLY", "INNER",
    "INOUT", "INSENSITIVE", "INSERT", "INSTEAD", "INT", "INT1", "INT2", "INT3", "INT4", "INT8",
    "INTEGER", "INTERSECT", "INTERSECTION", "INTERVAL", "INTO", "IO_AFTER_GTIDS", "IO_BEFORE_GTIDS",
    "IS", "ISNULL", "ITERATE", "JOIN", "JSON", "JSON_ARRAY", "JSON_ARRAYAGG", "JSON_EXISTS",
    "JSON_OBJECT", "JSON_OBJECTAGG", "JSON_QUERY", "JSON_SCALAR", "JSON_SERIALIZE", "JSON_TABLE",
    "JSON_TABLE_PRIMITIVE", "JSON_VALUE", "KEY", "KEYS", "KILL", "LAG", "LANGUAGE", "LARGE", "LAST",
    "LAST_VALUE", "LATERAL", "LEAD", "LEADING", "LEAST", "LEAVE", "LEFT", "LIKE", "LIKE_REGEX",
    "LIMIT", "LINEAR", "LINES", "LISTAGG", "LN", "LOAD", "LOCAL", "LOCALTIME", "LOCALTIMESTAMP",
    "LOCK", "LOG", "LOG10", "LONG", "LONGBLOB", "LONGTEXT", "LOOP", "LOWER", "LOW_PRIORITY", "LPAD",
    "LTRIM", "MASTER_BIND", "MASTER_SSL_VERIFY_SERVER_CERT", "MATCH", "MATCHES", "MATCH_NUMBER",
    "MATCH_RECOGNIZE", "MATERIALIZED", "MAX", "MAXVALUE", "MEDIUMBLOB", "MEDIUMINT", "MEDIUMTEXT",
    "MEMBER", "MERGE", "METHOD", "MIDDLEINT", "MIN", "MINUTE", "MINUTE_MICROSECOND",
    "MINUTE_SECOND", "MOD", "MODIFIES", "MODULE", "MONTH", "MULTISET", "NATIONAL", "NATURAL",
    "NCHAR", "NCLOB", "NEW", "NO", "NONE", "NORMALIZE", "NOT", "NOTHING", "NOTNULL",
    "NO_WRITE_TO_BINLOG", "NTH_VALUE", "NTILE", "NULL", "NULLIF", "NULLS", "NUMERIC",
    "OCCURRENCES_REGEX", "OCTET_LENGTH", "OF", "OFFSET", "OLD", "OMIT", "ON", "ONE", "ONLY", "OPEN",
    "OPTIMIZE", "OPTIMIZER_COSTS", "OPTION", "OPTIONALLY", "OR", "ORDER", "OTHERS", "OUT", "OUTER",
    "OUTFILE", "OVER", "OVERLAPS", "OVERLAY", "PARAMETER", "PARTITION", "PATTERN", "PER", "PERCENT",
    "PERCENTILE_CONT", "PERCENTILE_DISC", "PERCENT_RANK", "PERIOD", "PLACING", "PLAN", "PORTION",
    "POSITION", "POSITION_REGEX", "POWER", "PRAGMA", "PRECEDES", "PRECEDING", "PRECISION",
    "PREPARE", "PRIMARY", "PROCEDURE", "PTF", "PURGE", "QUERY", "RAISE", "RANGE", "RANK", "READ",
    "READS", "READ_WRITE", "REAL", "RECURSIVE", "REF", "REFERENCES", "REFERENCING", "REGEXP",
    "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE", "REGR_SXX",
    "REGR_SXY", "REGR_SYY", "REINDEX", "RELEASE", "RENAME", "REPEAT", "REPLACE", "REQUIRE",
    "RESIGNAL", "RESTRICT", "RESULT", "RETURN", "RETURNING", "RETURNS", "REVOKE", "RIGHT", "RLIKE",
    "ROLLBACK", "ROLLUP", "ROW", "ROWS", "ROW_NUMBER", "RPAD", "RTRIM", "RUNNING", "SAVEPOINT",
    "SCHEMA", "SCHEMAS", "SCOPE", "SCROLL", "SEARCH", "SECOND", "SECOND_MICROSECOND", "SEEK",
    "SELECT", "SENSITIVE", "SEPARATOR", "SESSION_USER", "SET", "SHOW", "SIGNAL", "SIMILAR", "SIN",
    "SINH", "SKIP", "SMALLINT", "SOME", "SPATIAL", "SPECIFIC", "SPECIFICTYPE", "SQL",
    "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "SQL_BIG_RESULT", "SQL_CALC_FOUND_ROWS",
    "SQL_SMALL_RESULT", "SQRT", "SSL", "START", "STARTING", "STATIC", "STDDEV_POP", "STDDEV_SAMP",
    "STORED", "STRAIGHT_JOIN", "SUBMULTISET", "SUBSET", "SUBSTRING", "SUBSTRING_REGEX", "SUCCEEDS",
    "SUM", "SYMMETRIC", "SYSTEM", "SYSTEM_TIME", "SYSTEM_USER", "TABLE", "TABLESAMPLE", "TAN",
    "TANH", "TEMP", "TEMPORARY", "TERMINATED", "THEN", "TIES", "TIME", "TIMESTAMP", "TIMEZONE_HOUR",
    "TIMEZONE_MINUTE", "TINYBLOB", "TINYINT", "TINYTEXT", "TO", "TRAILING", "TRANSACTION",
    "TRANSLATE", "TRANSLATE_REGEX", "TRANSLATION", "TREAT", "TRIGGER", "TRIM", "TRIM_ARRAY", "TRUE",
    "TRUNCATE", "UESCAPE", "UNBOUNDED", "UNDO", "UNION", "UNIQUE", "UNKNOWN", "UNLOCK", "UNNEST",
    "UNSIGNED", "UPDATE", "UPPER", "USAGE", "USE", "USER", "USING", "UTC_DATE", "UTC_TIME",
    "UTC_TIMESTAMP", "VACUUM", "VALUE", "VALUES", "VALUE_OF", "VARBINARY", "VARCHAR",
    "VARCHARACTER", "VARIADIC", "VARYING", "VAR_POP", "VAR_SAMP", "VERBOSE", "VERSIONING", "VIEW",
    "VIRTUAL", "WHEN", "WHENEVER", "WHERE", "WHILE", "WIDTH_BUCKET", "WINDOW", "WITH", "WITHIN",
    "WITHOUT", "WRITE", "XOR", "YEAR", "YEAR_MONTH", "ZEROFILL",
};

// The reserved keywords of Transact-SQL (SQL Server), and GO: not a keyword,
// but sqlcmd and Management Studio end a batch at a line that begins with
// it, so a column named GO must not begin a line unquoted. Sorted by byte
// value.
constexpr std::string_view kSQLServerReserved[] = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN",
    "BREAK", "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED",
    "COALESCE", "COLLATE", "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS", "CONTAINSTABLE",
    "CONTINUE", "CONVERT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DBCC", "DEALLOCATE", "DECLARE",
    "DEFAULT", "DELETE", "DENY", "DESC", "DISK", "DISTINCT", "DISTRIBUTED", "DOUBLE", "DROP",
    "DUMP", "ELSE", "END", "ERRLVL", "ESCAPE", "EXCEPT", "EXEC", "EXECUTE", "EXISTS", "EXIT",
    "EXTERNAL", "FETCH", "FILE", "FILLFACTOR", "FOR", "FOREIGN", "FREETEXT", "FREETEXTTABLE",
    "FROM", "FULL", "FUNCTION", "GO", "GOTO", "GRANT", "GROUP", "HAVING", "HOLDLOCK", "IDENTITY",
    "IDENTITYCOL", "IDENTITY_INSERT", "IF", "IN", "INDEX", "INNER", "INSERT", "INTERSECT", "INTO",
    "IS", "JOIN", "KEY", "KILL", "LEFT", "LIKE", "LINENO", "LOAD", "MERGE", "NATIONAL", "NOCHECK",
    "NONCLUSTERED", "NOT", "NULL", "NULLIF", "OF", "OFF", "OFFSETS", "ON", "OPEN", "OPENDATASOURCE",
    "OPENQUERY", "OPENROWSET", "OPENXML", "OPTION", "OR", "ORDER", "OUTER", "OVER", "PERCENT",
    "PIVOT", "PLAN", "PRECISION", "PRIMARY", "PRINT", "PROC", "PROCEDURE", "PUBLIC", "RAISERROR",
    "READ", "READTEXT", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE", "RESTRICT", "RETURN",
    "REVERT", "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWGUIDCOL", "RULE", "SAVE", "SCHEMA",
    "SECURITYAUDIT", "SELECT", "SEMANTICKEYPHRASETABLE", "SEMANTICSIMILARITYDETAILSTABLE",
    "SEMANTICSIMILARITYTABLE", "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SOME", "STATISTICS",
    "SYSTEM_USER", "TABLE", "TABLESAMPLE", "TEXTSIZE", "THEN", "TO", "TOP", "TRAN", "TRANSACTION",
    "TRIGGER", "TRUNCATE", "TRY_CONVERT", "TSEQUAL", "UNION", "UNIQUE", "UNPIVOT", "UPDATE",
    "UPDATETEXT", "USE", "USER", "VALUES", "VARYING", "VIEW", "WAITFOR", "WHEN", "WHERE", "WHILE",
    "WITH", "WRITETEXT",
};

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

// MariaDB 10.11 at its defaults (InnoDB, ROW_FORMAT=DYNAMIC, 16 KiB pages,
// innodb_strict_mode ON), utf8mb4, as measured at the boundaries with
// CREATE TABLE and with rows that fill every column.
// - The row definition: at most 65,535 bytes. VARCHAR(n) counts 4n and a
//   length of 1 byte up to 255 bytes, 2 above; TEXT 10; SMALLINT 2, INT 4,
//   BIGINT 8, DOUBLE 8, DATE 3, DECIMAL(p,s) 4 bytes for 9 digits and 1-4
//   for the rest, on each side of the point; one byte for 8 nullable columns.
// - The clustered index record, in a page: the same counts, but a VARCHAR of
//   more than 255 bytes, and a TEXT, may lie off the page. A 5-byte header,
//   13 bytes of transaction id and roll pointer, 6 more of row id without a
//   primary key; fits at up to 8125 ("> 8126" in the engine's message).
//   CREATE TABLE counts an off-page text as 21 bytes, a long key text too.
//   A row takes 22 for each (20-byte pointer, 2 of length) but keeps a key
//   whole and any value of up to 40 bytes in the page: a row that fills its
//   texts is refused where CREATE TABLE was not.
// The full row is fitted first; then CREATE TABLE, which a script must
// pass, moves what it still needs: texts of up to 10 characters, which gain
// the full row nothing. A key text counts whole in both.
constexpr TRowLimit kMariaDBRowLimits[] = {
    {.What = " in a page once its texts are full",
     .MaxBytes = 8125,
     .RowBytes = 5 + 6 + 7,
     .NoKeyBytes = 6,
     .OneLengthByteUpTo = 255,
     .OffPageAbove = 255,
     .OffPageBytes = 22,
     .InPageUpTo = 40,
     .DateBytes = 3},
    {.What = " in a page",
     .MaxBytes = 8125,
     .RowBytes = 5 + 6 + 7,
     .NoKeyBytes = 6,
     .OneLengthByteUpTo = 255,
     .OffPageAbove = 255,
     .OffPageBytes = 21,
     .LongTextBytes = 21,
     .DateBytes = 3},
    {.What = " of row definition",
     .MaxBytes = 65535,
     .OneLengthByteUpTo = 255,
     .LongTextBytes = 10,
     .DateBytes = 3},
};

// SQL Server's 8060 bytes a row, counted as it always has been here: a row
// header and a NULL bit for every field; 2 bytes a character and 2 of
// length; an NVARCHAR(MAX) by its in-row pointer and offset; any DECIMAL
// as the widest.
constexpr TRowLimit kSQLServerRowLimits[] = {
    {.MaxBytes = 8060,
     .RowBytes = 8,
     .NullBitPerField = true,
     .LongTextBytes = 26,
     .DecimalBytes = 17,
     .DateBytes = 4},
};

// DataEase formulas in each engine's SQL. Numbers that SQL functions take
// as positions or counts are cast to integers where the engine has no
// function for decimals.
constexpr TSQLDialect::TFormulaSyntax kPostgresFormulas = {
    .CurrentTime = "TO_CHAR(LOCALTIME, 'HH24:MI')",
    .AddDays = "({0} + CAST({1} AS INTEGER))",
    .SubtractDays = "({0} - CAST({1} AS INTEGER))",
    .DaysBetween = "({0} - {1})",
    .TextOf = "CAST({0} AS TEXT)",
    .Mid = "SUBSTR({0}, CAST({1} AS INTEGER), CAST({2} AS INTEGER))",
    .Left = "LEFT({0}, CAST({1} AS INTEGER))",
    .Right = "RIGHT({0}, CAST({1} AS INTEGER))",
    .Position = "STRPOS({0}, {1})",
    .Round = "ROUND(CAST({0} AS NUMERIC), CAST({1} AS INTEGER))",
    .CreateViewIfMissing = "CREATE OR REPLACE VIEW {view} AS",
    // A BEFORE trigger sets NEW through a function of its own.
    .TriggerFunction = "CREATE OR REPLACE FUNCTION {qualifiedtrigger}() RETURNS trigger LANGUAGE plpgsql AS {quote}\n"
                       "BEGIN\n"
                       "  IF NEW.{column} IS NULL THEN\n"
                       "    NEW.{column} := {0};\n"
                       "  END IF;\n"
                       "  RETURN NEW;\n"
                       "END\n"
                       "{quote};",
    .CreateTrigger = "CREATE TRIGGER {trigger} BEFORE INSERT ON {table} FOR EACH ROW EXECUTE FUNCTION {qualifiedtrigger}();",
    .DropTrigger = "DROP TRIGGER IF EXISTS {trigger} ON {table};",
    .DropTriggerFunction = "DROP FUNCTION IF EXISTS {qualifiedtrigger}();",
};
constexpr TSQLDialect::TFormulaSyntax kMariaDBFormulas = {
    .CurrentTime = "DATE_FORMAT(CURRENT_TIME, '%H:%i')",
    .AddDays = "DATE_ADD({0}, INTERVAL {1} DAY)",
    .SubtractDays = "DATE_SUB({0}, INTERVAL {1} DAY)",
    .DaysBetween = "DATEDIFF({0}, {1})",
    .ConcatOpen = "CONCAT(",
    .ConcatJoin = ", ",
    .ConcatClose = ")",
    .TextOf = "CAST({0} AS CHAR)",
    .Position = "LOCATE({1}, {0})",
    // MySQL 8 has no CREATE VIEW IF NOT EXISTS.
    .CreateViewIfMissing = "CREATE OR REPLACE VIEW {view} AS",
    // The default collations ignore letter case.
    .TextsCompareExactly = false,
    // One statement, so that the script needs no DELIMITER.
    .CreateTrigger = "CREATE TRIGGER {trigger} BEFORE INSERT ON {table} FOR EACH ROW\n"
                     "SET NEW.{column} = COALESCE(NEW.{column}, {0});",
    .DropTrigger = "DROP TRIGGER IF EXISTS {trigger};",
};
constexpr TSQLDialect::TFormulaSyntax kSqliteFormulas = {
    .CurrentTime = "STRFTIME('%H:%M', 'now')",
    .AddDays = "DATE(JULIANDAY({0}) + {1})",
    .SubtractDays = "DATE(JULIANDAY({0}) - {1})",
    .DaysBetween = "CAST(JULIANDAY({0}) - JULIANDAY({1}) AS INTEGER)",
    .TextOf = "CAST({0} AS TEXT)",
    .Mid = "SUBSTR({0}, {1}, {2})",
    .Left = "SUBSTR({0}, 1, {1})",
    .Right = "CASE WHEN {1} > 0 THEN SUBSTR({0}, -({1})) ELSE '' END",
    .Position = "INSTR({0}, {1})",
    // A trigger cannot set NEW: the row is updated after the insert.
    .CreateTrigger = "CREATE TRIGGER {trigger} AFTER INSERT ON {table} FOR EACH ROW WHEN NEW.{column} IS NULL\n"
                     "BEGIN\n"
                     "  UPDATE {table} SET {column} = {0} WHERE {rowid} = NEW.{rowid};\n"
                     "END;",
    .DropTrigger = "DROP TRIGGER IF EXISTS {trigger};",
};
constexpr TSQLDialect::TFormulaSyntax kSQLServerFormulas = {
    .CurrentDate = "CAST(GETDATE() AS DATE)",
    .CurrentTime = "CONVERT(NCHAR(5), GETDATE(), 108)",
    .AddDays = "DATEADD(day, {1}, {0})",
    .SubtractDays = "DATEADD(day, -({1}), {0})",
    .DaysBetween = "DATEDIFF(day, {1}, {0})",
    .ConcatOpen = "CONCAT(",
    .ConcatJoin = ", ",
    .ConcatClose = ")",
    .TextOf = "CAST({0} AS NVARCHAR(40))",
    .Position = "CHARINDEX({1}, {0})",
    // Cast to the field's type: the expression's own type would be wider.
    .Generated = "{column} AS (CAST(({0}) AS {type})) PERSISTED",
    .CreateViewIfMissing = "CREATE OR ALTER VIEW {view} AS",
    .DropView = "DROP VIEW IF EXISTS {view};",
    // CREATE VIEW must be the first statement of its batch.
    .ViewWrapper = "EXEC({0});",
    // The default collations ignore letter case.
    .TextsCompareExactly = false,
    // An AFTER trigger updates the rows inserted, found by the primary key.
    .TriggerRow = "t",
    .CreateTrigger = "CREATE TRIGGER {qualifiedtrigger} ON {table} AFTER INSERT AS BEGIN SET NOCOUNT ON; "
                     "UPDATE t SET {column} = {0} FROM {table} t JOIN inserted i ON {key} WHERE t.{column} IS NULL; END",
    .DropTrigger = "DROP TRIGGER IF EXISTS {qualifiedtrigger};",
};

// Codes outside the table: the classic text with no date type, ANSI quoting.
constexpr TSQLDialect kFallbackDialect = {.ReservedWords = kAnsiReserved};

// The table. A further dialect is one more row here (and, if it needs one,
// one more reserved-word list above); the classic rows' types, quoting and
// words make today's classic text, and the Dialect menu, --dialect and the
// settings file take their entries from the rows in this order.
constexpr TSQLDialect kDialects[] = {
    {.Code = kDialectANSI,
     .Name = "ansi",
     .MenuObject = "ANSI1",
     .MenuCaption = "&ANSI",
     .SettingsToken = "ANSI",
     .EngineVersions = "classic text",
     .ReservedWords = kAnsiReserved,
     .DateType = "DATE"},
    {.Code = kDialectSQLServer,
     .Name = "sqlserver",
     .MenuObject = "SQLServer1",
     .MenuCaption = "&SQL Server",
     .SettingsToken = "MS",
     // Stored settings have always read so: "SQLServer" and an empty value too.
     .ReadsUnknownSettings = true,
     .EngineVersions = "classic text",
     .OpenQuote = '[',
     .CloseQuote = ']',
     .ReservedWords = kSQLServerReserved,
     .GoEndsBatch = true,
     .DateType = "DATETIME"},
    {.Code = kDialectPostgreSQL,
     .Script = TScriptKind::Migration,
     .Name = "postgresql",
     .MenuObject = "PostgreSQL1",
     .MenuCaption = "&PostgreSQL",
     .SettingsToken = "PostgreSQL",
     .EngineVersions = "PostgreSQL 12 and later",
     .ReservedWords = kPostgresReserved,
     .AlsoReservedAs = kDialectANSI,
     .FoldsUnquotedToLower = true,
     .Compare = TNameCompare::Exact,
     .MaxNameBytes = 63,
     .SystemColumns = kPostgresSystemColumns,
     .TextOpen = "VARCHAR(",
     .LongTextType = "TEXT",
     .TextBytesPerChar = 4,
     .SmallIntType = "SMALLINT",
     .IntType = "INTEGER",
     .BigIntType = "BIGINT",
     .MaxPrecision = 1000,
     .MaxScale = 1000,
     .DoubleType = "DOUBLE PRECISION",
     .DateType = "DATE",
     .BooleanType = "BOOLEAN",
     .BooleanTrue = "true",
     .BooleanFalse = "false",
     .TimeType = "TIME(0)",
     // TIME takes 24:00.
     .TimeCheck = "{} < '24:00'",
     .ClientEncoding = "SET client_encoding = 'UTF8';",
     .BeginTransaction = "BEGIN;",
     .CommitTransaction = "COMMIT;",
     // A default server holds 64 locks a connection (max_locks_per_transaction
     // times max_connections in all); a table takes several.
     .StatementsPerTransaction = 100,
     .NextTransaction = "COMMIT; BEGIN;",
     .CreateSchema = "CREATE SCHEMA IF NOT EXISTS {schema};",
     .DefaultSchema = "public",
     .DropForeignKeyIfTable = "ALTER TABLE IF EXISTS {table} DROP CONSTRAINT IF EXISTS {name};",
     .ForeignKeys = TForeignKeyPlacement::AlterTable,
     .DropForeignKey = "DROP CONSTRAINT IF EXISTS ",
     .Comments = TCommentStyle::CommentOn,
     .ControlCharacters = {"(", " || ", "chr(", ")", ")"},
     .MaxColumns = 1600,
     .Formulas = kPostgresFormulas},
    {.Code = kDialectMySQL,
     .Script = TScriptKind::Migration,
     .Name = "mysql",
     .MenuObject = "MySQL1",
     .MenuCaption = "&MySQL / MariaDB",
     .SettingsToken = "MySQL",
     .EngineVersions = "MySQL 8 and MariaDB 10.6 and later",
     .OpenQuote = '`',
     .CloseQuote = '`',
     .ReservedWords = kMariaDBKeywords,
     .AlsoReservedAs = kDialectANSI,
     .Compare = TNameCompare::Caseless,
     .MaxNameChars = 64,
     .TextOpen = "VARCHAR(",
     .LongTextType = "TEXT",
     .TextBytesPerChar = 4,
     .RowLimits = kMariaDBRowLimits,
     .SmallIntType = "SMALLINT",
     .IntType = "INT",
     .BigIntType = "BIGINT",
     .MaxPrecision = 65,
     .MaxScale = 30,
     .DoubleType = "DOUBLE",
     .DateType = "DATE",
     // BOOLEAN is TINYINT(1), which takes -128 to 127.
     .BooleanType = "BOOLEAN",
     .BooleanCheck = "{} IN (0, 1)",
     // TIME is a duration of up to 838 hours.
     .TimeType = "TIME",
     .TimeCheck = "{} BETWEEN '00:00' AND '23:59'",
     .ClientEncoding = "SET NAMES utf8mb4;",
     .TableOptions = " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
     .ForeignKeyChecksOff = "SET FOREIGN_KEY_CHECKS = 0;",
     .ForeignKeyChecksOn = "SET FOREIGN_KEY_CHECKS = 1;",
     .ForeignKeys = TForeignKeyPlacement::AlterTable,
     .DropForeignKey = "DROP FOREIGN KEY IF EXISTS ",
     .Comments = TCommentStyle::ColumnClause,
     .BackslashEscapesInStrings = true,
     .ControlCharacters = {"CONCAT(", ", ", "CHAR(", " USING utf8mb4)", ")"},
     .MaxColumns = 1017,
     .MaxCommentChars = 1024,
     .Formulas = kMariaDBFormulas},
    {.Code = kDialectSQLite,
     .Script = TScriptKind::Migration,
     .Name = "sqlite",
     .MenuObject = "SQLite1",
     .MenuCaption = "SQL&ite",
     .SettingsToken = "SQLite",
     .EngineVersions = "SQLite 3",
     .ReservedWords = kSqliteKeywords,
     .AlsoReservedAs = kDialectANSI,
     .Compare = TNameCompare::AsciiCaseless,
     .TextOpen = "",
     .LongTextType = "TEXT",
     .TextBytesPerChar = 4,
     .SmallIntType = "SMALLINT",
     .IntType = "INT",
     .BigIntType = "BIGINT",
     .MaxPrecision = 15,
     .MaxScale = 15,
     .MaxExactDigits = 15,
     .DoubleType = "REAL",
     .DateType = "DATE",
     .BooleanType = "INTEGER",
     .BooleanCheck = "{} IN (0, 1)",
     // No time type: the text, held to HH:MM.
     .TimeType = "TEXT",
     .TimeCheck = "{} GLOB '[01][0-9]:[0-5][0-9]' OR {} GLOB '2[0-3]:[0-5][0-9]'",
     .BeginTransaction = "BEGIN TRANSACTION;",
     .CommitTransaction = "COMMIT;",
     .ForeignKeys = TForeignKeyPlacement::InsideTable,
     .Comments = TCommentStyle::LineComments,
     .ControlCharacters = {"(", " || ", "char(", ")", ")"},
     .MaxColumns = 2000,
     .Formulas = kSqliteFormulas},
    {.Code = kDialectMSSQL,
     .Script = TScriptKind::Migration,
     .Name = "mssql",
     .MenuObject = "MSSQL1",
     .MenuCaption = "SQL Server &2016 and later",
     .SettingsToken = "MSSQL",
     .EngineVersions = "SQL Server 2016 and later",
     .OpenQuote = '[',
     .CloseQuote = ']',
     .ReservedWords = kTsqlToolKeywords,
     .AlsoReservedAs = kDialectSQLServer,
     .Compare = TNameCompare::Caseless,
     .MaxNameChars = 128,
     .HashPrefixIsTemporary = true,
     .TextOpen = "NVARCHAR(",
     .LongTextType = "NVARCHAR(MAX)",
     .TextBytesPerChar = 2,
     .RowLimits = kSQLServerRowLimits,
     .SmallIntType = "SMALLINT",
     .IntType = "INT",
     .BigIntType = "BIGINT",
     .MaxPrecision = 38,
     .MaxScale = 38,
     .DoubleType = "FLOAT(53)",
     .DateType = "DATE",
     .BooleanType = "BIT",
     .TimeType = "TIME(0)",
     .ClientEncoding = "SET QUOTED_IDENTIFIER ON;",
     .BeginTransaction = "SET XACT_ABORT ON;\nBEGIN TRANSACTION;",
     .CommitTransaction = "COMMIT TRANSACTION;",
     .StatementsPerTransaction = 100,
     .NextTransaction = "COMMIT TRANSACTION; BEGIN TRANSACTION;",
     // CREATE SCHEMA must be alone in its batch: EXEC makes it so.
     .CreateSchema = "IF SCHEMA_ID({schemaliteral}) IS NULL EXEC({createliteral});",
     .DefaultSchema = "dbo",
     .DropForeignKeyIfTable = "IF OBJECT_ID({object}, N'U') IS NOT NULL ALTER TABLE {table} DROP CONSTRAINT IF EXISTS {name};",
     .CreateTableIfMissing = "CREATE TABLE ",
     .SkipTableOpen = "IF OBJECT_ID({object}, N'U') IS NULL\nBEGIN",
     .SkipTableClose = "END;",
     .CreateIndexIfMissing = "CREATE INDEX ",
     .IndexGuard = "IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE object_id = OBJECT_ID({object}) AND name = {nameliteral}) ",
     .ForeignKeys = TForeignKeyPlacement::AlterTable,
     .DropForeignKey = "DROP CONSTRAINT IF EXISTS ",
     .Comments = TCommentStyle::ExtendedProperty,
     .NationalStringPrefix = "N",
     .ControlCharacters = {"(", " + ", "NCHAR(", ")", ")"},
     .MaxColumns = 1024,
     .MaxCommentChars = 3750,
     .Formulas = kSQLServerFormulas},
};

// Codes are positions, so that a code finds its row at once.
constexpr bool CodesArePositions() {
  for (std::size_t i = 0; i < std::size(kDialects); ++i)
    if (kDialects[i].Code != i) return false;
  return true;
}
static_assert(CodesArePositions(), "a dialect's code is its position in the table");

constexpr bool OneReadsUnknownSettings() {
  int n = 0;
  for (const TSQLDialect& d : kDialects) n += d.ReadsUnknownSettings ? 1 : 0;
  return n == 1;
}
static_assert(OneReadsUnknownSettings(), "exactly one dialect reads unknown settings values");

// The migration generator writes keys and comments of its own kinds only.
constexpr bool MigrationRowsWriteScripts() {
  for (const TSQLDialect& d : kDialects)
    if (d.IsMigration() && (d.ForeignKeys == TForeignKeyPlacement::None || d.Comments == TCommentStyle::BlockComments))
      return false;
  return true;
}
static_assert(MigrationRowsWriteScripts(), "a migration row places foreign keys and writes comments");

// IsReservedWord upper-cases a name in a buffer of this size.
constexpr std::size_t kLongestReservedWord = 32;
constexpr bool ReservedWordsFit() {
  for (const TSQLDialect& d : kDialects)
    for (const std::string_view w : d.ReservedWords)
      if (w.size() > kLongestReservedWord) return false;
  return true;
}
static_assert(ReservedWordsFit(), "every reserved word fits IsReservedWord's buffer");

}  // namespace

std::span<const TSQLDialect> SQLDialects() { return kDialects; }

std::string FillPattern(const char* pattern, std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string r;
  for (const char* p = pattern; *p;) {
    bool filled = false;
    for (const auto& [key, value] : fields)
      if (std::strncmp(p, key.data(), key.size()) == 0) {
        r += value;
        p += key.size();
        filled = true;
        break;
      }
    if (!filled) r += *p++;
  }
  return r;
}

const TSQLDialect* FindSQLDialect(std::uint8_t code) {
  return code < std::size(kDialects) ? &kDialects[code] : nullptr;
}

const TSQLDialect& ClassicDialectFor(std::uint8_t code) {
  const TSQLDialect* d = FindSQLDialect(code);
  return d && !d->IsMigration() ? *d : kFallbackDialect;
}

const TSQLDialect* TargetDialectFor(std::uint8_t code) {
  const TSQLDialect* d = FindSQLDialect(code);
  return d && d->IsMigration() ? d : nullptr;
}

const TSQLDialect* SQLDialectNamed(const std::string& name) {
  for (const TSQLDialect& d : kDialects)
    if (name == d.Name) return &d;
  return nullptr;
}

std::uint8_t DialectFromSettingsToken(const std::string& token) {
  const std::string upper = UpperText(token);
  for (const TSQLDialect& d : kDialects)
    if (upper == UpperText(d.SettingsToken)) return d.Code;
  for (const TSQLDialect& d : kDialects)
    if (d.ReadsUnknownSettings) return d.Code;
  return kDialectANSI;  // not reached: one row reads them (checked above)
}

namespace {

bool IsLetterOrUnderscore(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || !IsLetterOrUnderscore(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return IsLetterOrUnderscore(c) || (c >= '0' && c <= '9'); });
}

bool IsReservedWord(const TSQLDialect& dialect, const std::string& name) {
  // Asked for every name written: upper-cased on the stack, and a name
  // longer than any reserved word is none.
  char upper[kLongestReservedWord];
  if (name.size() > sizeof upper) return false;
  for (std::size_t i = 0; i < name.size(); ++i) upper[i] = UpcaseLetter(name[i]);
  const std::string_view word(upper, name.size());
  // The rows' lists in hash sets, made once, each behind a filter of the
  // words' lengths and first and last letters: most names are no word,
  // and the filter says so without hashing them. A list of no row is
  // searched.
  struct TWords {
    const std::string_view* list = nullptr;
    std::unordered_set<std::string_view> set;
    std::bitset<kLongestReservedWord + 1> lengths;
    std::bitset<256> firsts, lasts;
  };
  static const auto kSets = [] {
    std::array<TWords, std::size(kDialects)> sets;
    for (std::size_t i = 0; i < std::size(kDialects); ++i) {
      TWords& w = sets[i];
      w.list = kDialects[i].ReservedWords.data();
      for (const std::string_view r : kDialects[i].ReservedWords) {
        if (r.empty()) continue;
        w.set.insert(r);
        w.lengths.set(r.size());
        w.firsts.set(static_cast<unsigned char>(r.front()));
        w.lasts.set(static_cast<unsigned char>(r.back()));
      }
    }
    return sets;
  }();
  for (const TWords& w : kSets)
    if (w.list == dialect.ReservedWords.data())
      return !word.empty() && w.lengths[word.size()] && w.firsts[static_cast<unsigned char>(word.front())] &&
             w.lasts[static_cast<unsigned char>(word.back())] && w.set.count(word) > 0;
  return std::binary_search(dialect.ReservedWords.begin(), dialect.ReservedWords.end(), word);
}

bool NeedsQuotes(const TSQLDialect& dialect, const std::string& name) {
  return !IsPlainIdentifier(name) || IsReservedWord(dialect, name);
}

std::string QuoteIdentifier(const TSQLDialect& dialect, const std::string& name) {
  std::string r(1, dialect.OpenQuote);
  for (char c : name) {
    // Engines refuse a zero byte in a name or read another name, and a line
    // break would split the statement: control characters become "_".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '_';
    r += c;
    if (c == dialect.CloseQuote) r += c;
  }
  r += dialect.CloseQuote;
  return r;
}

std::string SQLIdentifier(const TSQLDialect& dialect, const std::string& name) {
  return NeedsQuotes(dialect, name) ? QuoteIdentifier(dialect, name) : name;
}

std::string ColumnNameKey(const TSQLDialect&, const std::string& name) {
  // SQLite, MySQL and MariaDB compare column names without regard to the
  // letter case of a-z, SQL Server does so in its default collation, and
  // PostgreSQL folds unquoted names to lower case; a script that is to load
  // in all of them treats such names as one in every dialect. The name is
  // compared as QuoteIdentifier writes it: control characters as "_".
  std::string key = name;
  for (char& c : key) c = ColumnKeyByte(c);
  return key;
}

std::string LineCommentText(std::string text) {
  BlankControlCharacters(text);
  return text;
}

std::string CommentText(const std::string& text) {
  std::string r;
  r.reserve(text.size());
  AppendCommentText(r, text);
  return r;
}

void AppendCommentText(std::string& out, std::string_view text) {
  // Most texts hold nothing to change: appended whole.
  if (std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '*' || c == '/';
      })) {
    out.append(text);
    return;
  }
  const std::size_t start = out.size();
  for (char c : text) {
    // A zero byte makes engines refuse the whole script; line breaks would
    // split the script's lines. A TAB stays.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) c = '_';
    if (out.size() > start && ((out.back() == '*' && c == '/') || (out.back() == '/' && c == '*'))) out += ' ';
    out += c;
  }
}

}  // namespace veltrana
