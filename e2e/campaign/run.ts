// The fault campaign: many rounds of orders and payments against the demo server with random
// faults and SIGKILLs, then a check of the server's state against what the cashiers were told.
//   npx tsx campaign/run.ts --seed 7 --rounds 200 [--plain-api] [--tills 2]
// Exits 1 when any count is not 0 (on a plain server, doubles of in-doubt posts are counted apart).
import { appendFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";

import {
  artifactsDir,
  launchTill,
  programsBuilt,
  startDemoServer,
  startKeyring,
  startPrinter,
  stopAll,
} from "../harness.js";
import { ensureDir } from "../lib/paths.js";
import { readyAfterStart, sql, type Counter } from "./cashier.js";
import { check, countsTable, passed } from "./checker.js";
import type { LocalState, ServerState } from "./ledger.js";
import { startTillLine, type TillLine } from "./proxy.js";
import { Campaign } from "./rounds.js";

const SETTLE_TIMEOUT_MS = 120_000;

async function main(): Promise<number> {
  const { values } = parseArgs({
    options: {
      seed: { type: "string", default: "1" },
      rounds: { type: "string", default: "20" },
      tills: { type: "string", default: "1" },
      "plain-api": { type: "boolean", default: false },
    },
  });
  const seed = Number(values.seed);
  const rounds = Number(values.rounds);
  const tills = Number(values.tills);
  const plainApi = values["plain-api"];
  if (
    !Number.isInteger(seed) ||
    !Number.isInteger(rounds) ||
    rounds < 1 ||
    ![1, 2].includes(tills)
  ) {
    console.error("usage: npx tsx campaign/run.ts --seed N --rounds R [--plain-api] [--tills 1|2]");
    return 2;
  }
  if (!programsBuilt()) {
    console.error("The programs are not built: run cmake --build build first.");
    return 2;
  }
  const mode = `${plainApi ? "-plain-api" : ""}${tills > 1 ? `-tills-${tills}` : ""}`;
  const logPath = join(ensureDir(artifactsDir), `campaign-seed-${seed}${mode}.log`);
  writeFileSync(logPath, "");
  const log = (line: string) => {
    console.log(line);
    appendFileSync(logPath, line + "\n");
  };

  const started = Date.now();
  const server = await startDemoServer({ plainApi });
  const lines: TillLine[] = [];
  const counters: Counter[] = [];
  for (let i = 0; i < tills; i++) {
    const line = await startTillLine(server.url);
    lines.push(line);
    const printer = await startPrinter();
    const keyring = await startKeyring();
    const till = await launchTill({ keyring, printer });
    const counter: Counter = {
      till,
      server: { ...line, email: server.email, password: server.password },
      printer,
    };
    await readyAfterStart(counter);
    counters.push(counter);
  }
  const state = async () => (await server.state()) as unknown as ServerState;
  const campaign = new Campaign(counters, seed, `seed-${seed}${mode}`, log, state);
  await campaign.learnMenu();

  const against = plainApi ? "a plain-API server" : "the demo server";
  log(`fault campaign: seed ${seed}, ${rounds} rounds, ${tills} till(s) against ${against}`);
  for (let round = 1; round <= rounds; round++) await campaign.playRound(round);

  log("settling: faults off, synchronising until no outbox or payment queue has work left");
  await campaign.settle(SETTLE_TIMEOUT_MS);
  const serverState = await state();
  const locals: LocalState[] = [];
  for (const { till } of counters) {
    const [installation] = await sql(till, "SELECT id FROM installation");
    locals.push({
      installation: String(installation?.id ?? ""),
      orders: await sql(till, "SELECT * FROM orders"),
      order_items: await sql(till, "SELECT * FROM order_items"),
      pending_payments: await sql(till, "SELECT * FROM pending_payments"),
    });
  }
  const audit = await campaign.audit(serverState);
  campaign.collectInDoubt(lines);
  const verdict = check({ ledger: campaign.ledger, server: serverState, locals, audit, plainApi });

  const { batches, payments } = campaign.ledger;
  const minutes = ((Date.now() - started) / 60_000).toFixed(1);
  log("");
  log(
    `seed ${seed}${mode}: ${rounds} rounds, ${batches.length} confirmations, ${payments.length} payments, ` +
      `${campaign.kills} kills, ${minutes} min`,
  );
  log(countsTable(verdict.counts));
  for (const finding of verdict.findings) log(`- ${finding}`);
  for (const note of campaign.notes) log(`note: ${note}`);
  log(`log: ${logPath}`);
  return passed(verdict.counts) ? 0 : 1;
}

let code = 1;
try {
  code = await main();
} catch (err) {
  console.error(err);
} finally {
  await stopAll().catch((err) => console.error(err));
}
process.exit(code);
