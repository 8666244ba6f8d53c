import { describe, expect, it } from 'vitest';
import { CONFLICT, DemoWorkspace, IMAGE_MISSING, NOT_FOUND } from '../src/bridge/demo-bridge';
import { resolveLink } from '../src/links';

const demo = (withParameter = true) => new DemoWorkspace(() => withParameter);

describe('demo bridge', () => {
  it('starts on the sample README only with the demo parameter, and opens it on any choice', async () => {
    expect(await demo(false).startupWorkspace()).toBeNull();
    const bridge = demo();
    const workspace = await bridge.startupWorkspace();
    expect(workspace).toMatchObject({
      id: 1,
      name: 'Documentação de exemplo',
      rootPath: 'Prévia de desenvolvimento',
      warning: null,
      initialDocument: { path: 'README.md', name: 'README.md', revision: '0' },
    });
    expect(workspace!.initialDocument!.content).toMatch(/^# Bem-vindo à sua documentação\n/);
    expect(await demo(false).chooseWorkspace('folder')).toEqual(workspace);
    expect(await demo(false).openDroppedPath('/qualquer')).toEqual(workspace);
    expect(await bridge.contextMenuStatus()).toBe('unsupported');
    expect(await bridge.setContextMenuEnabled(true)).toBe('unsupported');
  });

  it('lists folders first, then files in collation order, one page without a next offset', async () => {
    const bridge = demo();
    expect(await bridge.listDirectory(1, '', 0)).toEqual({
      entries: [
        { name: 'guias', path: 'guias', isDirectory: true },
        { name: 'README.md', path: 'README.md', isDirectory: false },
        { name: 'Vazio.md', path: 'Vazio.md', isDirectory: false },
      ],
      total: 3,
      nextOffset: null,
    });
    expect(await bridge.listDirectory(1, 'guias', 0)).toEqual({
      entries: [{ name: 'Primeiros passos.MD', path: 'guias/Primeiros passos.MD', isDirectory: false }],
      total: 1,
      nextOffset: null,
    });
    expect((await bridge.listDirectory(1, '', 2)).entries.map((e) => e.name)).toEqual(['Vazio.md']);
    expect(await bridge.listDirectory(1, 'nada', 0)).toEqual({ entries: [], total: 0, nextOffset: null });
  });

  it('reads records with UTF-8 sizes and refuses unknown paths with the message text', async () => {
    const bridge = demo();
    const empty = await bridge.readDocument(1, 'Vazio.md');
    expect(empty).toEqual({ path: 'Vazio.md', name: 'Vazio.md', content: '', byteLength: 0, revision: '0', writable: true });
    const guide = await bridge.readDocument(1, 'guias/Primeiros passos.MD');
    expect(guide.name).toBe('Primeiros passos.MD');
    expect(guide.byteLength).toBe(new TextEncoder().encode(guide.content).length);
    expect(guide.byteLength).toBeGreaterThan(guide.content.length); // accented letters take two bytes
    await expect(bridge.readDocument(1, 'falta.md')).rejects.toBe(NOT_FOUND);
  });

  it('saves with revisions and answers a stale revision with a conflict', async () => {
    const bridge = demo();
    const first = await bridge.saveDocument(1, 'README.md', '# Um', '0');
    expect(first).toMatchObject({ content: '# Um', revision: '1', byteLength: 4 });
    expect((await bridge.saveDocument(1, 'README.md', '# Dois', '1')).revision).toBe('2');
    await expect(bridge.saveDocument(1, 'README.md', '# Velho', '0')).rejects.toEqual({ code: 'conflict', message: CONFLICT });
    expect((await bridge.readDocument(1, 'README.md')).content).toBe('# Dois');
    await expect(bridge.saveDocument(1, 'novo.md', 'x', '0')).rejects.toEqual({ code: 'notFound', message: NOT_FOUND });
    expect((await demo().readDocument(1, 'README.md')).revision).toBe('0'); // each instance has its own copy
  });

  it('serves its built-in image and nothing else', async () => {
    const bridge = demo();
    const svg = new TextDecoder().decode(await bridge.readImage(1, 'imagens/leitura.svg'));
    expect(svg).toContain('width="720" height="180"');
    expect(svg).toContain('Documentação que aproxima.');
    await expect(bridge.readImage(1, 'guias/nao-existe.png')).rejects.toBe(IMAGE_MISSING);
  });

  it('covers the cases the samples are there for', async () => {
    const bridge = demo();
    const readme = (await bridge.readDocument(1, 'README.md')).content;
    expect(readme).toContain('](guias/Primeiros%20passos.MD#configuração)');
    expect(resolveLink('guias/Primeiros%20passos.MD#configuração', 'README.md')).toEqual({
      kind: 'local', path: 'guias/Primeiros passos.MD', anchor: 'configuração',
    });
    expect(readme.match(/^## Primeiros passos$/gm)).toHaveLength(2);
    expect(readme).toContain('```typescript\n');
    expect(readme).toContain('<details>');
    expect(readme.match(/^- \[x\] /gm)).toHaveLength(2);
    expect(readme.match(/^- \[ \] /gm)).toHaveLength(1);
    const guide = (await bridge.readDocument(1, 'guias/Primeiros passos.MD')).content;
    expect(guide).toContain('](../README.md)');
    expect(guide).toMatch(/^## Configuração$/m);
    expect(guide).toMatch(/^## Segurança$/m);
    expect(guide).toContain('](nao-existe.png)');
  });
});
