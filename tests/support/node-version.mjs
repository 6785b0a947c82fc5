// The node a JS suite runs on: never older than Debian 12's node 18, the oldest the project
// supports, and the one make test asks for (TESSEL_NODE_MAJOR) where it asks, so that a run meant
// for Debian's node cannot pass on another.
import assert from 'node:assert/strict';
import { test } from 'node:test';

export function testNodeVersion() {
  test('the suite runs on the node it was asked to run on, 18 or newer', () => {
    const major = Number(process.versions.node.split('.')[0]);
    const running = `${process.execPath} is node ${process.versions.node}`;
    assert.ok(major >= 18, `${running}, older than Debian 12's 18`);
    const wanted = process.env.TESSEL_NODE_MAJOR;
    if (wanted) assert.equal(String(major), wanted, `${running}, not node ${wanted} as asked`);
  });
}
