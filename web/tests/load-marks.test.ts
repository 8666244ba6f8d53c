// @vitest-environment jsdom
// The load marks benchmarks follow: one load from the indicator shown to the reading area no
// longer busy, even when the indicator passes from one step of the load to the next in a task.
import { describe, expect, it } from 'vitest';
import { followLoads, type LoadMark } from '../src/reader/load-marks';

const frames = () => new Promise((resolve) => setTimeout(resolve, 80));

describe('load marks', () => {
  it('marks the indicator, the first part placed and the whole document, once per load', async () => {
    document.body.innerHTML = '<div id="app"><div id="reader-scroll"><div id="loading" hidden></div><article id="document"></article></div></div>';
    const marks: LoadMark[] = [];
    const stop = followLoads(document.getElementById('app')!, (name) => marks.push(name));
    const scroll = document.getElementById('reader-scroll')!;
    const loading = document.getElementById('loading')!;
    const busy = (on: boolean) => {
      loading.hidden = !on;
      if (on) scroll.setAttribute('aria-busy', 'true');
      else scroll.removeAttribute('aria-busy');
    };
    busy(true);
    await frames();
    document.getElementById('document')!.append(document.createElement('p'));
    await frames();
    // Handed from the folder's opening to the document's load within one task: still one load.
    busy(false);
    busy(true);
    await frames();
    expect(marks).toEqual(['loading-shown', 'document-painted']);
    busy(false);
    await frames();
    busy(true);
    busy(false);
    await frames();
    expect(marks).toEqual(['loading-shown', 'document-painted', 'document-complete']);
    busy(true);
    await frames();
    busy(false);
    await frames();
    stop();
    expect(marks.slice(3)).toEqual(['loading-shown', 'document-painted', 'document-complete']);
  });
});
