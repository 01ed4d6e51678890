// The SQL dialects as data: one row per dialect, one reserved-word table per
// quoting convention, and the identifier rules that use them.
#include <algorithm>
#include <array>

#include "convert/sql.h"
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

// Codes outside the table: no date type, ANSI quoting.
constexpr TSQLDialect kFallbackDialect = {255, "", "", '"', '"', kAnsiReserved};

}  // namespace

const TSQLDialect SQLDialects[2] = {
    {kDialectANSI, "ansi", "DATE", '"', '"', kAnsiReserved},
    {kDialectSQLServer, "sqlserver", "DATETIME", '[', ']', kSQLServerReserved},
};

const TSQLDialect& SQLDialectFor(std::uint8_t code) {
  for (const TSQLDialect& d : SQLDialects)
    if (d.Code == code) return d;
  return kFallbackDialect;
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
  return std::binary_search(dialect.ReservedWords.begin(), dialect.ReservedWords.end(),
                            std::string_view(UpperText(name)));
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
  std::string shown = name;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '_';
  }
  return UpperText(shown);
}

std::string CommentText(const std::string& text) {
  std::string r;
  r.reserve(text.size());
  for (char c : text) {
    // A zero byte makes engines refuse the whole script; line breaks would
    // split the script's lines. A TAB stays.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) c = '_';
    if (!r.empty() && ((r.back() == '*' && c == '/') || (r.back() == '/' && c == '*'))) r += ' ';
    r += c;
  }
  return r;
}

}  // namespace veltrana
