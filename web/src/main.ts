// The page's entry script.
import { startPage } from './shell/page-start';

performance.mark('page-script-started');
const app = document.getElementById('app');
if (app !== null) startPage(app).catch((error: unknown) => console.error(error));
