// The search of the whole folder in the real program: Ctrl+Shift+F, a query typed into the
// sidebar, results grouped by document with the match highlighted, "Carregar mais", and a
// chosen result opening its document with the find bar on the query at that match.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { launch, makeFolder, makeProfile, showing, startDisplay, waitInPage } from './lib/harness.mjs';


describe('folder search', () => {
  let display; let profile; let app; let docs;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    const files = {
      'README.md': '# Guia\n\nComece por aqui.\n',
      'guias/configuracao.md': '# Configuração\n\nUma ação simples.\n\n## Passos\n\nA **AÇÃO** principal e a ação final.\n',
      'ruim.md': Buffer.from('a\xe7\xe3o em Windows-1252', 'latin1'),
    };
    for (let i = 0; i < 60; i++) files[`muitos/nota-${String(i).padStart(2, '0')}.md`] = `# Nota ${i}\n\nVelinorpalavra ${i}\n`;
    docs = await makeFolder(files);
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await showing(app, 'Guia');
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  /** Focuses the field with the keyboard, types `query` and waits until the panel says `status`. */
  async function search(query, status) {
    await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('f')
      .keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await waitInPage(app.driver, "document.activeElement?.classList.contains('workspace-search-input')");
    await app.driver.actions().sendKeys(query).perform();
    await waitInPage(app.driver, `(() => {
      const panel = document.querySelector('.workspace-search');
      return panel.querySelector('.workspace-search-input').value === ${JSON.stringify(query)}
        && !panel.hasAttribute('aria-busy')
        && panel.querySelector('.workspace-search-status').textContent === ${JSON.stringify(status)};
    })()`);
  }

  const groups = () => app.driver.executeScript(`return [...document.querySelectorAll('.search-document')].map((group) => ({
    name: group.querySelector('.search-document-name').textContent,
    count: group.querySelector('.search-document-count').textContent,
    hits: [...group.querySelectorAll('mark.search-hit')].map((mark) => mark.textContent),
  }));`);

  it('finds the query in every document without case, and counts what it could not read', async () => {
    await search('ação', '1 documento encontrado 1 documento não pôde ser lido.');
    // Three snippets from three lines; the title holds a match too ("Configuração").
    assert.deepEqual(await groups(), [{ name: 'configuracao.md', count: '4', hits: ['ação', 'ação', 'AÇÃO'] }]);
    // The results take the tree's place while a query is shown.
    assert.equal(await app.driver.executeScript("return getComputedStyle(document.getElementById('file-tree')).display;"), 'none');
  });

  // Runs as a to-do until the find bar's own module is plugged into the shell.
  it('opens a result with the find bar on the query at the chosen match', async () => {
    await app.driver.executeScript("document.querySelectorAll('.search-snippet')[2].click();");
    await showing(app, 'Configuração');
    const find = await waitInPage(app.driver, `(() => {
      const bar = document.getElementById('find-bar');
      const active = [...document.querySelectorAll('#document mark.reader-match.active')];
      return !bar.hidden && active.length > 0 && {
        query: document.getElementById('find-input').value,
        count: document.getElementById('find-count').textContent,
        active: active.map((mark) => mark.textContent).join(''),
        inBold: active[0].closest('strong') !== null,
      };
    })()`);
    // The third snippet is the document's third match: "AÇÃO" in bold, under "Passos".
    assert.deepEqual(find, { query: 'ação', count: '3 / 4', active: 'AÇÃO', inBold: true });
  });

  it('finds a query typed without accents, and highlights the text as it is written', async () => {
    await search('acao', '1 documento encontrado 1 documento não pôde ser lido.');
    assert.deepEqual(await groups(), [{ name: 'configuracao.md', count: '4', hits: ['ação', 'ação', 'AÇÃO'] }]);
  });

  it('loads the next page of results after the first', async () => {
    await search('VELINORPALAVRA', '50+ documentos encontrados');
    await app.driver.executeScript("document.querySelector('.workspace-search .load-more').click();");
    await waitInPage(app.driver, "document.querySelectorAll('.search-document').length === 60");
    assert.equal(await app.driver.executeScript("return document.querySelector('.workspace-search .load-more').hidden;"), true);
    const names = (await groups()).map((group) => group.name);
    assert.equal(names[0], 'nota-00.md');
    assert.equal(names[59], 'nota-59.md');
  });
});
