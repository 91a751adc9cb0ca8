// Builds the web project into OUTDIR: the pages, their scripts, the style sheet and the logo, each
// under its served name from web-outputs.json, the one list of them (the native build reads it too,
// for the files it embeds). The names under assets/ look content-hashed but are fixed: the pages,
// the page store and the tests know the files by exactly these names, so a file keeps its name
// whatever its content. References in the sources use the plain names and are rewritten.
// A page script may import modules of its own that are not served (the main page's modules in
// src/main/); the build inlines them into the script, because the page store serves exactly one
// script per page besides the shared module.
// Usage: node build.mjs OUTDIR SERVICE_URL
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, posix } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// source (relative to app/) -> served path (relative to the output folder)
export const outputs = Object.fromEntries(
  JSON.parse(readFileSync(join(here, 'web-outputs.json'), 'utf8')).map(({ source, served }) => [source, served]),
);

// The text in the sources that stands for the upload service's default address, a setting of the
// build (the same one that the back end's built-in settings hold).
export const SERVICE_URL_PLACEHOLDER = "'@TOVALIN_DEFAULT_SERVICE_URL@'";

// How a source refers to another: pages by absolute path, scripts by a relative import.
function rewrite(text) {
  let out = text;
  for (const [source, served] of Object.entries(outputs)) {
    out = out.replaceAll(`"/${source}"`, `"/${served}"`);
    // Page scripts live in src/ and import by a path relative to it; the built scripts all lie
    // side by side in assets/.
    if (source.startsWith('src/') && source.endsWith('.js')) {
      const relative = source.slice('src/'.length);
      out = out.replaceAll(`'./${relative}'`, `'./${served.split('/').pop()}'`);
    }
  }
  return out;
}

const IMPORT = /^import\s*\{([^}]*)\}\s*from\s*'([^']+)';?[ \t]*$/gm;
const EXPORT = /^export\s+((?:async\s+)?function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;

// The names of one import list: [imported, local] pairs.
function importedNames(list, where) {
  return list
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .map((part) => {
      const match = /^([A-Za-z_$][\w$]*)(?:\s+as\s+([A-Za-z_$][\w$]*))?$/.exec(part);
      if (!match) throw new Error(`${where}: cannot inline the import of \`${part}\``);
      return [match[1], match[2] ?? match[1]];
    });
}

// A module's imports (each with the source path it names) and its text without them.
function parseImports(source, text) {
  const imports = [];
  const body = text.replace(IMPORT, (_, list, specifier) => {
    if (!specifier.startsWith('.')) throw new Error(`${source}: cannot inline the import of ${specifier}`);
    imports.push({ path: posix.join(posix.dirname(source), specifier), names: importedNames(list, source) });
    return '';
  });
  const leftover = /^\s*(import|export)\b(?!\s+((async\s+)?function|const|let|class)\b)/m.exec(body);
  if (leftover) throw new Error(`${source}: only named imports and declared exports can be inlined`);
  return { imports, body };
}

const moduleName = (path) => `module_${path.replace(/\.js$/, '').replace(/[^\w]/g, '_')}`;

// The script `entry` with every imported module that is not served itself inlined, each once, in
// an order where a module comes after those it imports. Each inlined module runs in a function of
// its own, so that its own names stay its own; imports of served modules are gathered into one
// import per module at the top.
export function bundle(entry, read = (path) => readFileSync(join(here, path), 'utf8')) {
  const served = new Map(); // served source path -> Map(local -> imported)
  const inlined = []; // [path, code] in dependency order
  const done = new Set();
  const active = [];

  const bindings = (imports, where) => {
    const lines = [];
    for (const { path, names } of imports) {
      if (Object.hasOwn(outputs, path)) {
        const taken = served.get(path) ?? new Map();
        for (const [imported, local] of names) {
          if (taken.has(local) && taken.get(local) !== imported) {
            throw new Error(`${where}: \`${local}\` names two imports of ${path}`);
          }
          taken.set(local, imported);
        }
        served.set(path, taken);
      } else {
        visit(path);
        const list = names.map(([imported, local]) => (imported === local ? local : `${imported}: ${local}`));
        lines.push(`const { ${list.join(', ')} } = ${moduleName(path)};`);
      }
    }
    return lines;
  };

  function visit(path) {
    if (done.has(path)) return;
    if (active.includes(path)) throw new Error(`circular import: ${[...active, path].join(' -> ')}`);
    active.push(path);
    const { imports, body } = parseImports(path, read(path));
    const lines = bindings(imports, path);
    const exported = [...body.matchAll(EXPORT)].map(([, , name]) => name);
    const code = body.replace(EXPORT, (declaration) => declaration.replace(/^export\s+/, ''));
    inlined.push([
      path,
      `// ${path}\nconst ${moduleName(path)} = (() => {\n${lines.join('\n')}\n${code.trim()}\nreturn { ${exported.join(', ')} };\n})();\n`,
    ]);
    active.pop();
    done.add(path);
  }

  active.push(entry);
  const { imports, body } = parseImports(entry, read(entry));
  const lines = bindings(imports, entry);
  const head = [...served].map(([path, names]) => {
    const list = [...names].map(([local, imported]) => (imported === local ? local : `${imported} as ${local}`));
    return `import { ${list.join(', ')} } from './${posix.relative(posix.dirname(entry), path)}';`;
  });
  return [...head, '', ...inlined.map(([, code]) => code), ...lines, body.replace(/^\s*\n/, '')].join('\n');
}

// A script that imports modules that are not served gets them inlined; the others stay as written.
function scriptText(source) {
  const text = readFileSync(join(here, source), 'utf8');
  const { imports } = parseImports(source, text.replace(EXPORT, ''));
  return imports.every(({ path }) => Object.hasOwn(outputs, path)) ? text : bundle(source);
}

export function build(outdir, { serviceUrl }) {
  if (typeof serviceUrl !== 'string' || serviceUrl === '') throw new Error('the service address is missing');
  for (const [source, served] of Object.entries(outputs)) {
    const target = join(outdir, served);
    mkdirSync(dirname(target), { recursive: true });
    if (source.endsWith('.js')) {
      const text = rewrite(scriptText(source)).replaceAll(SERVICE_URL_PLACEHOLDER, JSON.stringify(serviceUrl));
      writeFileSync(target, text);
    } else if (/\.(html|css)$/.test(source)) {
      writeFileSync(target, rewrite(readFileSync(join(here, source), 'utf8')));
    } else {
      writeFileSync(target, readFileSync(join(here, source)));
    }
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 4) {
    console.error('usage: node build.mjs OUTDIR SERVICE_URL');
    process.exit(2);
  }
  build(process.argv[2], { serviceUrl: process.argv[3] });
}
