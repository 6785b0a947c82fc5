// Which node runs this suite (tests/support/node-version.mjs).
import { testNodeVersion } from '../support/node-version.mjs';

testNodeVersion();
