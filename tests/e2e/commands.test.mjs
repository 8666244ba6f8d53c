// The command transport in the real engine against the real command table: results as JSON,
// images as raw bytes, rejections with 400 (a text, or an object for save_document), wrong
// methods and broken arguments, calls in parallel.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { call, corpusDir, inPage, launch, makeFolder, makeProfile, startDisplay, waitInPage } from './lib/harness.mjs';

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
  + '1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a5f6d5d90000000049454e44ae426082', 'hex');

describe('commands over the bridge', () => {
  let display; let profile; let app; let docs; let workspace;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    const files = {
      'README.md': '# Início\n\n![logo](img/logo.png)\n',
      'img/logo.png': PNG,
      'guia.md': await readFile(path.join(corpusDir, 'docs-rust-book/src/ch01-00-getting-started.md')),
    };
    for (let i = 0; i < 205; i++) files[`muitos/doc-${String(i).padStart(3, '0')}.md`] = `# ${i}\n`;
    docs = await makeFolder(files);
    app = await launch({ display: display.display, profile, args: [docs.root] });
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('hands the start-up folder to the page once; the page opens and activates it', async () => {
    // The page's own start takes the start-up argument and shows its README.
    await waitInPage(app.driver, "document.querySelector('#document h1')?.textContent === 'Início'");
    const second = await call(app.driver, 'startup_workspace');
    assert.deepEqual([second.status, second.body], [200, null]);
    // Ids are issued from 1, and the page's start-up opening was the program's first.
    workspace = { id: 1 };
    const readme = await call(app.driver, 'read_document', { workspaceId: workspace.id, path: 'README.md' });
    assert.equal(readme.status, 200, JSON.stringify(readme.body));
    assert.equal(readme.contentType, 'application/json');
    assert.deepEqual(Object.keys(readme.body), ['path', 'name', 'content', 'byteLength', 'revision', 'writable']);
    assert.equal(readme.body.content, '# Início\n\n![logo](img/logo.png)\n');
    // Already committed by the page: the prepared slot is empty.
    const again = await call(app.driver, 'activate_workspace', { workspaceId: workspace.id });
    assert.deepEqual([again.status, again.body], [400, 'A seleção foi substituída por uma abertura mais recente.']);
  });

  it('lists a folder in pages', async () => {
    const first = await call(app.driver, 'list_directory', { workspaceId: workspace.id, path: 'muitos', offset: 0 });
    assert.equal(first.status, 200);
    assert.deepEqual([first.body.entries.length, first.body.total, first.body.nextOffset], [200, 205, 200]);
    assert.deepEqual(first.body.entries[0], { name: 'doc-000.md', path: 'muitos/doc-000.md', isDirectory: false });
    const last = await call(app.driver, 'list_directory', { workspaceId: workspace.id, path: 'muitos', offset: 200 });
    assert.deepEqual([last.body.entries.length, last.body.nextOffset], [5, null]);
  });

  it('reads documents and answers images with their raw bytes', async () => {
    const doc = await call(app.driver, 'read_document', { workspaceId: workspace.id, path: 'guia.md' });
    assert.equal(doc.status, 200);
    assert.match(doc.body.revision, /^[0-9a-f]{64}$/);
    const image = await inPage(app.driver, `
      const reply = await fetch('/ipc/read_image', { method: 'POST',
        body: JSON.stringify({ workspaceId: args[0], path: 'img/logo.png' }) });
      const bytes = new Uint8Array(await reply.arrayBuffer());
      const blob = new Blob([bytes], { type: 'image/png' });
      const img = new Image();
      img.src = URL.createObjectURL(blob);
      await img.decode();
      return { status: reply.status, hex: Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(''),
        width: img.naturalWidth };
    `, workspace.id);
    assert.deepEqual(image, { status: 200, hex: PNG.toString('hex'), width: 1 });
  });

  it('rejects with 400: a text for every command, an object for save_document', async () => {
    const missing = await call(app.driver, 'read_document', { workspaceId: workspace.id, path: 'nada.md' });
    assert.equal(missing.status, 400);
    assert.equal(typeof missing.body, 'string');
    const wrongType = await call(app.driver, 'read_document', { workspaceId: String(workspace.id), path: 'guia.md' });
    assert.equal(wrongType.status, 400);
    assert.match(wrongType.body, /workspaceId/);
    const save = await call(app.driver, 'save_document', { workspaceId: workspace.id, path: 'guia.md', content: 'x' });
    assert.equal(save.status, 400);
    assert.deepEqual(Object.keys(save.body), ['code', 'message']);
    const broken = await inPage(app.driver, `
      const reply = await fetch('/ipc/read_document', { method: 'POST', body: '{not json' });
      return { status: reply.status, body: await reply.json() };`);
    assert.equal(broken.status, 400);
    assert.equal(typeof broken.body, 'string');
    const get = await inPage(app.driver, `return (await fetch('/ipc/read_document')).status;`);
    assert.equal(get, 405);
  });

  it('answers calls in parallel, each once, with its own outcome', async () => {
    const outcomes = await inPage(app.driver, `
      const calls = [];
      for (let i = 0; i < 40; i++) {
        const path = i % 2 ? 'muitos/doc-' + String(i).padStart(3, '0') + '.md' : 'nada-' + i + '.md';
        calls.push(fetch('/ipc/read_document', { method: 'POST', body: JSON.stringify({ workspaceId: args[0], path }) })
          .then(async (r) => [path, r.status, r.status === 200 ? (await r.json()).path : null]));
      }
      return Promise.all(calls);`, workspace.id);
    for (const [requested, status, answered] of outcomes) {
      if (requested.startsWith('nada')) assert.equal(status, 400, requested);
      else assert.deepEqual([status, answered], [200, requested]);
    }
  });

  it('reads a large call body completely', async () => {
    // 24 MB of arguments: a body cut short would not parse and the call would be rejected.
    const outcome = await inPage(app.driver, `
      const body = JSON.stringify({ workspaceId: args[0], path: 'guia.md', padding: 'ç'.repeat(12 * 1024 * 1024) });
      const reply = await fetch('/ipc/read_document', { method: 'POST', body });
      return { status: reply.status, path: (await reply.json()).path };`, workspace.id);
    assert.deepEqual(outcome, { status: 200, path: 'guia.md' });
  });

  it('carries a large document to save_document intact', async () => {
    const doc = await call(app.driver, 'read_document', { workspaceId: workspace.id, path: 'guia.md' });
    const content = `${'Linha com acentuação — ✓\n'.repeat(200000)}fim\n`;
    const saved = await inPage(app.driver, `
      const reply = await fetch('/ipc/save_document', { method: 'POST', body: JSON.stringify(
        { workspaceId: args[0], path: 'guia.md', content: args[1], expectedRevision: args[2] }) });
      return { status: reply.status, body: await reply.json() };`, workspace.id, content, doc.body.revision);
    const onDisk = await readFile(path.join(docs.root, 'guia.md'), 'utf8');
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    assert.equal(onDisk, content);
  });
});
