// The page's entry script.
import { followLoads } from './reader/load-marks';
import { startPage } from './shell/page-start';

performance.mark('page-script-started');
const app = document.getElementById('app');
if (app !== null) {
  followLoads(app);
  startPage(app).catch((error: unknown) => console.error(error));
}
