/**
 * A counter that tells a late asynchronous result from a current one: a flow takes `next()`
 * before its first await and checks `isCurrent` after each await, dropping stale results.
 */
export class RequestVersion {
  private version = 0;

  next(): number {
    this.version += 1;
    return this.version;
  }

  isCurrent(value: number): boolean {
    return value === this.version;
  }
}
