// The editor's own keys in the real program, pressed for real: undo and redo, Tab and Shift+Tab
// indenting (Escape then Tab still leaves the text), Ctrl+B and Ctrl+I, find and replace
// (Ctrl+H), and the word count.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import {
  expectDraft, launch, makeFolder, makeProfile, startDisplay, startEditing as startEditingIn,
  typeAtEnd as typeAtEndOf, waitInPage,
} from './lib/harness.mjs';

const STATE = "document.getElementById('editor-state').textContent";

describe('editor keys', () => {
  let display; let profile; let app; let docs;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const hasDraft = (text) => expectDraft(driver(), text);
  const click = async (css) => (await driver().findElement({ css })).click();
  const startEditing = () => startEditingIn(driver());
  const typeAtEnd = (text) => typeAtEndOf(driver(), text);

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({ 'README.md': '# Teclas\n\n- item um\n- item dois\n' });
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await waitInPage(driver(), "document.querySelector('#document h1')?.textContent === 'Teclas'");
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('undoes and redoes, indents with Tab, wraps with Ctrl+B and Ctrl+I, replaces with Ctrl+H, and counts the words, with real keys', async () => {
    const original = '# Teclas\n\n- item um\n- item dois';
    const keys = (...parts) => {
      const chord = driver().actions();
      for (const part of parts) {
        if (Array.isArray(part)) {
          for (const key of part.slice(0, -1)) chord.keyDown(key);
          chord.sendKeys(part.at(-1));
          for (const key of part.slice(0, -1).reverse()) chord.keyUp(key);
        } else chord.sendKeys(part);
      }
      return chord.perform();
    };
    const words = () => script("return document.getElementById('editor-words').textContent;");
    await startEditing();
    await hasDraft(`${original}\n`);
    assert.equal(await words(), '5 palavras');

    // Tab and Shift+Tab indent and outdent the line (undoably) and keep the focus in the text.
    // The caret put on the first item's line by a click, then Tab.
    const item = await driver().findElement({ xpath: "//div[@id='editor-input']/div[text()='- item um']" });
    await driver().actions().move({ origin: item, x: 10, y: 0 }).click().sendKeys(Key.TAB).perform();
    const indented = '# Teclas\n\n  - item um\n- item dois\n';
    await hasDraft(indented);
    assert.equal(await script('return document.activeElement?.id;'), 'editor-input');
    await keys([Key.CONTROL, 'z']);
    await hasDraft(`${original}\n`);
    await keys([Key.CONTROL, 'y']);
    await hasDraft(indented);
    await keys([Key.SHIFT, Key.TAB]);
    await hasDraft(`${original}\n`);

    // Undo and redo: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
    await typeAtEnd('fim');
    await hasDraft(`${original}\nfim`);
    assert.equal(await words(), '6 palavras');
    await keys([Key.CONTROL, 'z']);
    await waitInPage(driver(), `${STATE} === 'Sem alterações'`);
    await hasDraft(`${original}\n`);
    await keys([Key.CONTROL, Key.SHIFT, 'z']);
    await hasDraft(`${original}\nfim`);
    await keys([Key.CONTROL, 'z'], [Key.CONTROL, 'y']);
    await hasDraft(`${original}\nfim`);
    await keys([Key.CONTROL, 'z']);
    await hasDraft(`${original}\n`);

    // Ctrl+B and Ctrl+I wrap the selection; an empty one gets the pair around the caret.
    await keys([Key.CONTROL, Key.END], 'negrito', [Key.SHIFT, Key.ARROW_LEFT], [Key.SHIFT, Key.ARROW_LEFT], [Key.CONTROL, 'b']);
    await hasDraft(`${original}\nnegri**to**`);
    await keys([Key.CONTROL, Key.END], ' ', [Key.CONTROL, 'i'], 'itálico');
    await hasDraft(`${original}\nnegri**to** *itálico*`);

    // Ctrl+H: find and replace all, undone at once.
    await keys([Key.CONTROL, 'h']);
    await waitInPage(driver(), "document.activeElement?.getAttribute('main-field') === 'true'");
    assert.equal(await script("return document.querySelector('.cm-search input[name=replace]').getAttribute('aria-label');"), 'Substituir');
    await keys('item');
    await (await driver().findElement({ css: '.cm-search input[name=replace]' })).sendKeys('ponto');
    await click('.cm-search button[name=replaceAll]');
    await hasDraft('# Teclas\n\n- ponto um\n- ponto dois\nnegri**to** *itálico*');
    await click('#editor-input');
    await keys([Key.CONTROL, 'z']);
    await hasDraft(`${original}\nnegri**to** *itálico*`);

    // Escape closes the find panel; Escape, then Tab, leaves the text for the next control.
    await keys(Key.ESCAPE);
    await waitInPage(driver(), "document.querySelector('.cm-search') === null");
    await keys(Key.ESCAPE, Key.TAB);
    assert.notEqual(await script('return document.activeElement?.id;'), 'editor-input');
    await hasDraft(`${original}\nnegri**to** *itálico*`);
  });

});
