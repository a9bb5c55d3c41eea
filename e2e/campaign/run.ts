// The fault campaign: many rounds of orders and payments against the demo server with random
// faults and SIGKILLs, then a check of the server's state against what the cashier was told.
//   npx tsx campaign/run.ts --seed 7 --rounds 200
// Exits 1 when any count is not 0.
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
import { check, countsTable } from "./checker.js";
import type { LocalState, ServerState } from "./ledger.js";
import { Campaign } from "./rounds.js";

const SETTLE_TIMEOUT_MS = 120_000;

async function main(): Promise<number> {
  const { values } = parseArgs({
    options: {
      seed: { type: "string", default: "1" },
      rounds: { type: "string", default: "20" },
    },
  });
  const seed = Number(values.seed);
  const rounds = Number(values.rounds);
  if (!Number.isInteger(seed) || !Number.isInteger(rounds) || rounds < 1) {
    console.error("usage: npx tsx campaign/run.ts --seed N --rounds R");
    return 2;
  }
  if (!programsBuilt()) {
    console.error("The programs are not built: run cmake --build build first.");
    return 2;
  }
  const logPath = join(ensureDir(artifactsDir), `campaign-seed-${seed}.log`);
  writeFileSync(logPath, "");
  const log = (line: string) => {
    console.log(line);
    appendFileSync(logPath, line + "\n");
  };

  const started = Date.now();
  const server = await startDemoServer();
  const printer = await startPrinter();
  const keyring = await startKeyring();
  const till = await launchTill({ keyring, printer });
  const counter: Counter = { till, server, printer };
  await readyAfterStart(counter);
  const campaign = new Campaign(counter, seed, log);
  await campaign.learnMenu();

  log(`fault campaign: seed ${seed}, ${rounds} rounds`);
  for (let round = 1; round <= rounds; round++) await campaign.playRound(round);

  log("settling: faults off, synchronising until the outbox and the payment queue are empty");
  await campaign.settle(SETTLE_TIMEOUT_MS);
  const serverState = (await server.state()) as unknown as ServerState;
  const localState: LocalState = {
    orders: await sql(till, "SELECT * FROM orders"),
    order_items: await sql(till, "SELECT * FROM order_items"),
    pending_payments: await sql(till, "SELECT * FROM pending_payments"),
  };
  const verdict = check(campaign.ledger, serverState, localState);

  const { batches, payments } = campaign.ledger;
  const minutes = ((Date.now() - started) / 60_000).toFixed(1);
  log("");
  log(
    `seed ${seed}: ${rounds} rounds, ${batches.length} confirmations, ${payments.length} payments, ` +
      `${campaign.kills} kills, ${minutes} min`,
  );
  log(
    `| count                |     n |\n|----------------------|-------|\n${countsTable(verdict.counts)}`,
  );
  for (const finding of verdict.findings) log(`- ${finding}`);
  for (const note of campaign.notes) log(`note: ${note}`);
  log(`log: ${logPath}`);
  return Object.values(verdict.counts).some((n) => n !== 0) ? 1 : 0;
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
