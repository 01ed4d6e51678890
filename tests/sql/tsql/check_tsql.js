// Parses a T-SQL script (standard input) with node-sql-parser and prints
// what it creates, one line each, tab-separated:
//   T <table>
//   C <table> <column> <TYPE(args)> <notnull 0|1> <key 0|1>
//   F <table> <constraint> <columns> <parent table> <parent columns>
// The parser reads no ALTER TABLE ... ADD CONSTRAINT ... FOREIGN KEY: such
// statements (one a line) are matched by their grammar here, their tables
// and columns must exist, and they are left out of what the parser reads.
// Tables may be named in a schema ([s].[t]): the table's own name counts.
// Statements of a re-run (--if-exists) and of --schema, one a line, are
// matched by their grammar and left out too: DROP TABLE IF EXISTS, a
// foreign key dropped (IF EXISTS, perhaps behind IF OBJECT_ID), the
// IF OBJECT_ID(...) IS NULL / BEGIN / END; around a table, the guard before
// CREATE INDEX, and IF SCHEMA_ID(...) IS NULL EXEC(N'CREATE SCHEMA ...').
// The guard IF OBJECT_ID(..., N'V') IS NULL before a view's EXEC(N'CREATE
// VIEW ...') is left out, the EXEC read.
//   B <table> <data file> <format file>
// The parser reads no BULK INSERT either: such statements (one a line, in
// the shape the loader's CSV target writes) are matched by their grammar,
// their tables must exist, and they are left out of what the parser reads.
//   V <view> <table>
// A view made through EXEC(N'CREATE [OR ALTER] VIEW ...') (SQL Server wants
// it alone in its batch), one a line, is read from its literal: the
// parser reads its SELECT, and the table it reads must exist. DROP VIEW IF
// EXISTS (a re-run) is left out.
//   R <trigger> <table>
// A trigger made through EXEC(N'CREATE TRIGGER ... AFTER INSERT AS BEGIN
// SET NOCOUNT ON; UPDATE ...; END'), one a line, is read from its literal:
// the parser reads its UPDATE, and its table must exist. DROP TRIGGER IF
// EXISTS is left out.
// A computed column (NAME AS (EXPRESSION) PERSISTED, one a line) has its
// expression read by the parser as a SELECT's; its C line's type is
// COMPUTED.
// Exits 1 with the parser's message when the script does not parse.
'use strict';
const { Parser } = require('node-sql-parser');

let text = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => { text += d; });
process.stdin.on('end', () => {
  const fail = (message) => {
    process.stdout.write('PARSE ERROR: ' + message + '\n');
    process.exit(1);
  };
  const id = String.raw`(?:\[(?:[^\]]|\]\])+\]|"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_@#$]*)`;
  const list = String.raw`\(\s*${id}(?:\s*,\s*${id})*\s*\)`;
  const table = String.raw`(?:${id}\.)?${id}`;
  const literal = String.raw`N'(?:[^']|'')*'`;
  const fk = new RegExp(String.raw`^ALTER TABLE (${table}) ADD CONSTRAINT (${id}) FOREIGN KEY (${list}) REFERENCES (${table}) (${list});$`);
  const rerun = [
    new RegExp(String.raw`^DROP TABLE IF EXISTS ${table};$`),
    new RegExp(String.raw`^(?:IF OBJECT_ID\(${literal}, N'U'\) IS NOT NULL )?ALTER TABLE ${table} DROP CONSTRAINT IF EXISTS ${id};$`),
    new RegExp(String.raw`^IF OBJECT_ID\(${literal}, N'U'\) IS NULL$`),
    /^BEGIN$/,
    /^END;$/,
    new RegExp(String.raw`^IF SCHEMA_ID\(${literal}\) IS NULL EXEC\(${literal}\);$`),
    new RegExp(String.raw`^DROP VIEW IF EXISTS ${table};$`),
    new RegExp(String.raw`^DROP TRIGGER IF EXISTS ${table};$`),
  ];
  const viewExec = new RegExp(String.raw`^EXEC\((${literal})\);$`);
  const computedColumn = new RegExp(String.raw`^(\s+)(${id}) AS \((.*)\) PERSISTED( NOT NULL)?(,?)((?: --.*)?)$`);
  const createTable = new RegExp(String.raw`^CREATE TABLE (${table}) \($`);
  const views = [];
  const triggers = [];
  const computed = new Set();  // table TAB column
  const computedExpressions = [];
  let currentTable = '';
  const indexGuard = new RegExp(String.raw`^IF NOT EXISTS \(SELECT 1 FROM sys\.indexes WHERE object_id = OBJECT_ID\(${literal}\) AND name = ${literal}\) (CREATE INDEX .*)$`);
  const viewGuard = new RegExp(String.raw`^IF OBJECT_ID\(${literal}, N'V'\) IS NULL (EXEC\(${literal}\);)$`);
  const unquoteOne = (n) => (n[0] === '[' ? n.slice(1, -1).replace(/\]\]/g, ']') : n[0] === '"' ? n.slice(1, -1).replace(/""/g, '"') : n);
  // The table's own name of a name that may be qualified.
  const unquote = (n) => unquoteOne((n.match(new RegExp(id, 'g')) || [n]).pop());
  const names = (l) => (l.slice(1, -1).match(new RegExp(id, 'g')) || []).map(unquote);
  const keys = [];
  const bulks = [];
  const bulk = new RegExp(String.raw`^BULK INSERT (${id}) FROM '([^']+)' WITH \(FORMAT = 'CSV', FIRSTROW = 2, CODEPAGE = '65001', FIELDQUOTE = '"', FORMATFILE = '([^']+)', KEEPNULLS, TABLOCK\);$`);
  text = text.split('\n').map((line) => {
    if (/^BULK INSERT /.test(line)) {
      const m = bulk.exec(line.replace(/\r$/, ''));
      if (!m) {
        fail('not a BULK INSERT of the expected shape: ' + line.slice(0, 500));
      }
      bulks.push([unquote(m[1]), m[2], m[3]]);
      return '';
    }
    const bare = line.replace(/\r$/, '');
    if (rerun.some((r) => r.test(bare))) return '';
    const created = createTable.exec(bare);
    if (created) currentTable = unquote(created[1]);
    // A view's EXEC, perhaps behind its guard: the view is read on its own.
    const guardedView = viewGuard.exec(bare);
    const view = viewExec.exec(guardedView ? guardedView[1] : bare);
    if (view) {
      const statement = view[1].slice(2, -1).replace(/''/g, "'");
      (/^CREATE TRIGGER /.test(statement) ? triggers : views).push(statement);
      return '';
    }
    const column = computedColumn.exec(bare);
    if (column) {
      computed.add(currentTable + '\t' + unquote(column[2]));
      computedExpressions.push(column[3]);
      return column[1] + column[2] + ' INT' + (column[4] || '') + column[5] + column[6];
    }
    const guarded = indexGuard.exec(bare);
    if (guarded) return guarded[1];
    if (!/^ALTER TABLE /.test(line)) return line;
    const m = fk.exec(line.replace(/\r$/, ''));
    if (!m) {
      fail('not a foreign key statement: ' + line.slice(0, 500));
    }
    keys.push([unquote(m[1]), unquote(m[2]), names(m[3]), unquote(m[4]), names(m[5])]);
    return '';
  }).join('\n');
  // The parser's time grows faster than the script's length: it reads the
  // script in pieces of whole statements (a statement ends with ';' at the
  // end of a line that is no comment; no literal holds a line break).
  const pieces = [];
  let piece = '';
  for (const line of text.split('\n')) {
    piece += line + '\n';
    const bare = line.replace(/\r$/, '');
    if (piece.length > 16384 && bare.endsWith(';') && !/^\s*--/.test(bare)) {
      pieces.push(piece);
      piece = '';
    }
  }
  if (piece.trim() !== '') pieces.push(piece);
  let ast = [];
  try {
    const parser = new Parser();
    for (const p of pieces) ast = ast.concat(parser.astify(p, { database: 'transactsql' }));
    for (const e of computedExpressions) parser.astify('SELECT (' + e + ') AS v', { database: 'transactsql' });
  } catch (e) {
    fail((e.message || String(e)).slice(0, 2000));
  }
  const out = [];
  const walk = (node) => {
    if (Array.isArray(node)) { node.forEach(walk); return; }
    if (!node || node.type !== 'create' || node.keyword !== 'table') return;
    const table = node.table[0].table;
    out.push(['T', table].join('\t'));
    const keys = new Set();
    for (const d of node.create_definitions || []) {
      if (d.resource === 'constraint' && /primary key/i.test(d.constraint_type || '')) {
        for (const k of d.definition) keys.add(typeof k === 'string' ? k : (k.column || k.value || ''));
      }
    }
    for (const d of node.create_definitions || []) {
      if (d.resource !== 'column') continue;
      const col = typeof d.column.column === 'string' ? d.column.column : d.column.column.expr.value;
      const def = d.definition;
      let type = def.dataType;
      if (def.length !== undefined && def.length !== null) {
        type += '(' + def.length + (def.scale !== undefined && def.scale !== null ? ',' + def.scale : '') + ')';
      }
      const notNull = d.nullable && d.nullable.type === 'not null' ? 1 : 0;
      if (computed.has(table + '\t' + col)) type = 'COMPUTED';
      out.push(['C', table, col, type, notNull, keys.has(col) ? 1 : 0].join('\t'));
    }
  };
  walk(ast);
  const columns = new Set(out.filter((l) => l.startsWith('C\t')).map((l) => l.split('\t').slice(1, 3).join('\t')));
  for (const [table, name, cols, parent, parentCols] of keys) {
    const missing = cols.map((c) => [table, c]).concat(parentCols.map((c) => [parent, c]))
      .filter(([t, c]) => !columns.has(t + '\t' + c));
    if (missing.length || cols.length !== parentCols.length) {
      fail('foreign key ' + name + ' names no such column: ' + JSON.stringify(missing));
    }
    out.push(['F', table, name, cols.join(','), parent, parentCols.join(',')].join('\t'));
  }
  const tables = new Set(out.filter((l) => l.startsWith('T\t')).map((l) => l.split('\t')[1]));
  for (const [table, file, format] of bulks) {
    if (!tables.has(table)) {
      fail('BULK INSERT into ' + table + ', which the script does not create');
    }
    out.push(['B', table, file, format].join('\t'));
  }
  const viewName = new RegExp(String.raw`^CREATE (?:OR ALTER )?VIEW (${table}) AS `);
  const viewTable = new RegExp(String.raw` FROM (${table})(?: t)?$`);
  for (const v of views) {
    const name = viewName.exec(v);
    const from = viewTable.exec(v);
    if (!name || !from) {
      fail('not a view of the expected shape: ' + v.slice(0, 500));
    }
    try {
      new Parser().astify(v.slice(name[0].length), { database: 'transactsql' });
    } catch (e) {
      fail('view ' + name[1] + ': ' + (e.message || String(e)).slice(0, 2000));
    }
    if (!tables.has(unquote(from[1]))) {
      fail('view ' + name[1] + ' reads ' + from[1] + ', which the script does not create');
    }
    out.push(['V', unquote(name[1]), unquote(from[1])].join('\t'));
  }
  const triggerShape = new RegExp(String.raw`^CREATE TRIGGER (${table}) ON (${table}) AFTER INSERT AS BEGIN SET NOCOUNT ON; (UPDATE .*); END$`);
  for (const t of triggers) {
    const m = triggerShape.exec(t);
    if (!m) {
      fail('not a trigger of the expected shape: ' + t.slice(0, 500));
    }
    try {
      new Parser().astify(m[3], { database: 'transactsql' });
    } catch (e) {
      fail('trigger ' + m[1] + ': ' + (e.message || String(e)).slice(0, 2000));
    }
    if (!tables.has(unquote(m[2]))) {
      fail('trigger ' + m[1] + ' on ' + m[2] + ', which the script does not create');
    }
    out.push(['R', unquote(m[1]), unquote(m[2])].join('\t'));
  }
  process.stdout.write(out.join('\n') + '\n');
});
