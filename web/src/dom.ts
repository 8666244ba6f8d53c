// A document's own properties can be shadowed by the elements it holds: an <img name=...> or
// an element id becomes a property of the document that parsed it ("DOM clobbering"), so
// `node.ownerDocument.createElement` may not be the method at all while untrusted markup is
// being prepared. The prototype's method cannot be shadowed that way.

/** Creates an element in the document that owns `node`. */
export function createElementBeside<K extends keyof HTMLElementTagNameMap>(
  node: Node,
  tag: K,
): HTMLElementTagNameMap[K] {
  const owner = node.ownerDocument ?? (node as Document);
  return Document.prototype.createElement.call(owner, tag) as HTMLElementTagNameMap[K];
}
