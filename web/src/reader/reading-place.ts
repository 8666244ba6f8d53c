// Where the reader is in a document, kept across a reload of the same document: the block at
// the top of the view (by its id when it has one, else the block with the same text nearest
// to where it was, so text added above does not move the reader), how far that block sits
// from the top, and which `details` are open.
import { documentBlocks, PART_ELEMENT } from '../reader/document-parts';

export interface ReadingPlace {
  blockId: string | null;
  blockIndex: number;
  blockText: string;
  /** The block's top relative to the view's top, in pixels. */
  offset: number;
  openDetails: number[];
  scrollTop: number;
}

/**
 * The first block whose bottom lies below the top of the view, and its place among the
 * document's blocks. The parts of a document shown in parts are passed over whole while they
 * lie above the view.
 */
export function topBlock(doc: Element, viewTop: number): { block: Element; index: number } | null {
  let index = 0;
  for (const child of doc.children) {
    const blocks = child.localName === PART_ELEMENT ? child.children : [child];
    if (child.getBoundingClientRect().bottom > viewTop) {
      for (const block of blocks) {
        if (block.getBoundingClientRect().bottom > viewTop) return { block, index };
        index += 1;
      }
    } else {
      index += blocks.length;
    }
  }
  return null;
}

export function captureReadingPlace(doc: HTMLElement, scroll: HTMLElement): ReadingPlace {
  const viewTop = scroll.getBoundingClientRect().top;
  const found = topBlock(doc, viewTop);
  const openDetails: number[] = [];
  doc.querySelectorAll('details').forEach((details, index) => {
    if (details.open) openDetails.push(index);
  });
  return {
    blockId: found?.block.id || null,
    blockIndex: found?.index ?? -1,
    blockText: found?.block.textContent ?? '',
    offset: found === null ? 0 : found.block.getBoundingClientRect().top - viewTop,
    openDetails,
    scrollTop: scroll.scrollTop,
  };
}

/** How many of the document's blocks come before the view's bottom edge (all of them when the view reaches past the end). */
export function blocksThroughView(doc: HTMLElement, scroll: HTMLElement): number {
  const view = scroll.getBoundingClientRect();
  // A view not laid out (hidden) shows no block.
  if (view.height === 0) return 0;
  const below = topBlock(doc, view.bottom);
  return below === null ? documentBlocks(doc).length : below.index + 1;
}

/** Opens the same `details` and brings the same block back to the same height. */
export function restoreReadingPlace(place: ReadingPlace, doc: HTMLElement, scroll: HTMLElement): void {
  const all = doc.querySelectorAll('details');
  for (const index of place.openDetails) {
    const details = all[index];
    if (details !== undefined) details.open = true;
  }
  const blocks = documentBlocks(doc);
  let block: Element | null = null;
  if (place.blockId !== null) block = blocks.find((child) => child.id === place.blockId) ?? null;
  if (block === null && place.blockIndex >= 0) block = sameText(blocks, place) ?? blocks[place.blockIndex] ?? null;
  // At once: a glide (the reading area scrolls smoothly) would be cut short by the parts that
  // are still being laid out, and stop somewhere else.
  if (block === null) {
    scroll.scrollTo({ top: place.scrollTop, behavior: 'instant' });
    return;
  }
  const viewTop = scroll.getBoundingClientRect().top;
  const shift = block.getBoundingClientRect().top - viewTop - place.offset;
  scroll.scrollTo({ top: scroll.scrollTop + shift, behavior: 'instant' });
}

/**
 * Whether a document still arriving in parts holds enough of itself to bring `place` back:
 * its block, with more than a screenful of blocks below it.
 */
export function placeReachable(place: ReadingPlace, doc: HTMLElement): boolean {
  const blocks = documentBlocks(doc);
  const byId = place.blockId === null ? -1 : blocks.findIndex((block) => block.id === place.blockId);
  return blocks.length > (byId >= 0 ? byId : place.blockIndex) + BLOCKS_BELOW_PLACE;
}

const BLOCKS_BELOW_PLACE = 200;

/** The block with the remembered text closest to the remembered position. */
function sameText(blocks: readonly Element[], place: ReadingPlace): Element | null {
  for (let distance = 0; distance < blocks.length; distance += 1) {
    for (const index of [place.blockIndex + distance, place.blockIndex - distance]) {
      const block = blocks[index];
      if (block !== undefined && block.textContent === place.blockText) return block;
    }
  }
  return null;
}
