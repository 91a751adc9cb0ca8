// Builds the web project into OUTDIR: the pages, their scripts under their content-hashed names,
// the style sheet and the logo. References in the sources use the plain names and are rewritten.
// Usage: node build.mjs OUTDIR
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// source (relative to app/) -> served path (relative to the output folder)
export const outputs = {
  'index.html': 'index.html',
  'src/main.js': 'assets/main-CfZ_tiUL.js',
  'src/styles/main.css': 'assets/main-BPSspbhb.css',
  'src/lib/event.js': 'assets/event-D2S-B3JF.js',
  'src/overlay.html': 'src/overlay.html',
  'src/overlay.js': 'assets/overlay-DRmvQYAT.js',
  'src/recording.html': 'src/recording.html',
  'src/recording.js': 'assets/recording-BdMhoIHa.js',
  'src/progress.html': 'src/progress.html',
  'src/progress.js': 'assets/progress-D2bISsmA.js',
  'src/region-border.html': 'src/region-border.html',
  'src/regionBorder.js': 'assets/regionBorder-lDdQ030T.js',
  'public/logo.png': 'logo.png',
};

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

export function build(outdir) {
  for (const [source, served] of Object.entries(outputs)) {
    const bytes = readFileSync(join(here, source));
    const target = join(outdir, served);
    mkdirSync(dirname(target), { recursive: true });
    const textual = /\.(html|js|css)$/.test(source);
    writeFileSync(target, textual ? rewrite(bytes.toString('utf8')) : bytes);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 3) {
    console.error('usage: node build.mjs OUTDIR');
    process.exit(2);
  }
  build(process.argv[2]);
}
