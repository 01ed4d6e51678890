// Parses a T-SQL script (standard input) with node-sql-parser and prints
// what it creates, one line each, tab-separated:
//   T <table>
//   C <table> <column> <TYPE(args)> <notnull 0|1> <key 0|1>
// Exits 1 with the parser's message when the script does not parse.
'use strict';
const { Parser } = require('node-sql-parser');

let text = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (d) => { text += d; });
process.stdin.on('end', () => {
  let ast;
  try {
    ast = new Parser().astify(text, { database: 'transactsql' });
  } catch (e) {
    process.stdout.write('PARSE ERROR: ' + (e.message || String(e)).slice(0, 2000) + '\n');
    process.exit(1);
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
      out.push(['C', table, col, type, notNull, keys.has(col) ? 1 : 0].join('\t'));
    }
  };
  walk(ast);
  process.stdout.write(out.join('\n') + '\n');
});
